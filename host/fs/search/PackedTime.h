// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>

// A time as the platform packs it: in local time, the date in the high 16
// bits (years since 1980, month, day) and the time of day in the low 16 bits
// (hours, minutes, seconds halved). Returns 0 for a time before 1980 or one
// that local time cannot express.
uint32_t PackedLocalTime(time_t seconds);
