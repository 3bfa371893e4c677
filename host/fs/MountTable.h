// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "host/fs/Drives.h"

// The drive table that a mount table gives, from the text of
// /proc/self/mountinfo: C: is "/", D: to G: are the first four mount points
// below /media/, /run/media/ or /mnt/ in the table's order (a mount point
// listed again, mounted over, counts once), every other letter is unmapped.
// Mount points are decoded from the table's octal escapes ("\040" is a blank).
// Never fails: a line without a mount point is passed over.
DriveTable DriveTableOfMounts(std::string_view mountInfo);
