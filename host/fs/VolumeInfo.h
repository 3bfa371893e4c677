// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "host/base/AnsiString.h"

// Whether names on the volume that holds the directory (a drive path) are
// case-sensitive: every Linux file system is, except the FAT family, which is
// case-preserving only. Returns true when the volume cannot be asked.
bool IsCaseSensitiveVolume(const AnsiString& drivePath);

// The longest name in bytes that the folder (a host path) can hold, as its file
// system says; 255 when it cannot be asked.
size_t LongestNameIn(const std::string& hostFolder);
