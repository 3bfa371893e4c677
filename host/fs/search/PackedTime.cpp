// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/PackedTime.h"

// Converts to local time and packs its fields by shifts: 1980-01-01 00:00:02 gives date 33 and
// time 1, so 0x00210001.
uint32_t PackedLocalTime(time_t seconds) {
  struct tm t {};
  if (!localtime_r(&seconds, &t) || t.tm_year < 80)
    return 0;
  const uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  const uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  return (date << 16) | time;
}
