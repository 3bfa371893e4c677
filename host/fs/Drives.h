// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>

#include "host/base/AnsiString.h"
#include "host/fs/DrivePaths.h"

// The host directory that is each drive's root, by drive index (DriveIndex), or an
// empty string for a drive that is not mapped (not ready). Roots are absolute
// host paths without a trailing "/" ("/" itself excepted).
struct DriveTable {
  std::array<std::string, kDriveCount> roots;
};

// The table of this desktop: DriveTableOfMounts (MountTable.h) of this
// process's mount table, /proc/self/mountinfo. C: is "/", A: and B: are
// unmapped, D: to G: are the first four file systems mounted below /media,
// /run/media or /mnt in mount-table order. Letters left over are unmapped. Never
// fails (an unreadable mount table maps C: alone).
DriveTable DefaultDriveTable();

// Makes the table current. Every drive's current directory is reset as at
// start-up: the drive that holds the working directory gets it, every other
// mapped drive its root. Never fails.
void InstallDriveTable(const DriveTable& table);

// The absolute drive path ("X:\" or "X:\a\b") that a drive path means: "X:"
// alone is X's current directory, "X:rel" is relative to it, "\a" lies on the
// working directory's drive, "rel" is relative to the working directory; "." and
// ".." are resolved by name. The letter is returned in upper case. Returns
// nothing for an unmapped drive or when no drive holds the working directory.
std::optional<AnsiString> ExpandDrivePath(const AnsiString& path);

// The host path of a drive path (resolved as by ExpandDrivePath). Returns nothing
// for an unmapped drive or a name that no host name corresponds to.
std::optional<std::string> HostPathOf(const AnsiString& drivePath);

// The drive path of an absolute host path: the drive whose root is its longest
// prefix, then its remaining names in the drive form joined by "\". A root is
// "X:\", any other directory has no trailing "\". Returns nothing for a path
// under no mapped root.
std::optional<AnsiString> DrivePathOf(const std::string& hostPath);

// Makes the directory the working directory (and its drive's current one).
// "X:" whose current directory has vanished enters its nearest existing
// ancestor. Returns false, changing nothing, for an unmapped drive or a
// directory that cannot be entered.
bool SetCurrentDirectory(const AnsiString& path);

// The working directory in the drive form, or an empty text when it lies on no
// mapped drive or cannot be read. A working directory that has vanished gives
// way to its nearest existing ancestor (at last the drive's root), which
// becomes the working directory.
AnsiString GetCurrentDirectory();

// Whether path, an absolute drive path, is the one under which the working
// directory was entered. The process holds that directory itself, so it is
// still the one entered when its path has since been renamed or replaced.
// Never fails.
bool IsWorkingDirectory(const AnsiString& path);
