// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

#include "host/base/AnsiString.h"

// The syntax of drive paths ("C:\a\b") and the host paths they map to: every
// place that takes one apart or puts one together does it here. What a path
// means (which drive is mapped, what is current) is the drive table's business.

// Drives by index: 0 is A:, 25 is Z:.
inline constexpr int kDriveCount = 26;

// The index of a drive letter in either case; -1 for a character that is no
// drive letter.
constexpr int DriveIndex(char letter) {
  if (letter >= 'A' && letter <= 'Z')
    return letter - 'A';
  if (letter >= 'a' && letter <= 'z')
    return letter - 'a';
  return -1;
}

// C:, the drive whose root is the host's "/" by default.
inline constexpr int kDriveC = DriveIndex('C');

// The root of a drive, "X:\" with the letter in upper case. drive must be an
// index from 0 to kDriveCount - 1. Never fails.
AnsiString DriveRoot(int drive);

// The drive that a path's "X:" prefix names (either case); -1 when the path
// starts with no drive letter and colon. Never fails.
int DriveOf(std::string_view path);

// A drive path taken apart.
struct DrivePathParts {
  int drive = -1;                 // what DriveOf gives: -1 for a path without "X:"
  bool fromRoot = false;          // the names start at a root ("X:\a", "\a"), not at a
                                  // current directory ("X:a", "a")
  std::vector<AnsiString> names;  // the names between "\", empty ones left out
};

// Splits a drive path at its "\". "." and ".." stay names like any other.
// Never fails: any text is some drive path.
DrivePathParts SplitDrivePath(std::string_view path);

// The absolute drive path of a drive and names: "X:\" alone, or "X:\a\b" with
// no trailing "\". drive as for DriveRoot. Never fails.
AnsiString JoinDrivePath(int drive, const std::vector<AnsiString>& names);

// The drive path of name (or of the pattern "*.*") inside directory: one "\"
// between them, unless directory ends in one already, as a root does.
// directory must not be empty. Never fails.
AnsiString ChildDrivePath(const AnsiString& directory, std::string_view name);

// A directory's drive path without its trailing "\", which a root ("X:\", or
// "\" on the working directory's drive) keeps. A path without a trailing "\"
// is returned as it is. Never fails.
std::string_view WithoutTrailingSeparator(std::string_view path);

// The names of a host path, in order, as views into it: split at "/", empty
// ones left out. "/" alone has none. Never fails.
std::vector<std::string_view> HostPathNames(std::string_view hostPath);
