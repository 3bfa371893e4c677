// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Bits of an entry's attribute word.
constexpr int faReadOnly = 1;
constexpr int faHidden = 2;
constexpr int faSysFile = 4;
constexpr int faVolumeID = 8;
constexpr int faDirectory = 16;
constexpr int faArchive = 32;
constexpr int faAnyFile = 63;
constexpr int faReparsePoint = 1024;
