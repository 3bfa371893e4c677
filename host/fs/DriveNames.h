// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/base/AnsiString.h"

// A host file name in the drive form: each "\", each control byte (1 to 31,
// 127) and every byte of the UTF-8 forms of U+0085, U+2028, U+2029, U+FDD0 and
// U+FDD1 (which text views take as line breaks) becomes "/" and its two
// upper-case hex digits; every other byte stays. The result is one line in any
// view and never holds the path separator. Never fails.
AnsiString DriveNameOf(std::string_view hostName);

// The same, written over out (whose memory is reused). Never fails.
void AssignDriveName(AnsiString& out, std::string_view hostName);

// The host file name of a name in the drive form: the exact inverse of
// DriveNameOf. Returns nothing for a text that DriveNameOf cannot produce (a "/"
// not followed by the escape of an escaped byte, a raw byte that would have been
// escaped, a NUL byte), so every name has one spelling and no drive name can
// add, drop or climb a path level.
std::optional<std::string> HostNameOf(std::string_view driveName);
