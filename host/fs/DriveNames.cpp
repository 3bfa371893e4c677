// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/DriveNames.h"

#include <algorithm>
#include <array>

#include "host/base/LineBreaks.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The number of bytes from text[i] on that the drive form escapes, or 0: the
// path separator of drive paths, and every line break.
size_t EscapedRunAt(std::string_view text, size_t i) {
  return text[i] == '\\' ? 1 : LineBreakAt(text, i);
}

// Every byte that is escaped, or may start a run that is: one look-up a byte.
constexpr auto kMayNeedEscape = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = b == '\\' || MayStartLineBreak(static_cast<unsigned char>(b));
  return table;
}();

bool NeedsEscapes(std::string_view hostName) {
  for (const char c : hostName) {
    if (kMayNeedEscape[static_cast<unsigned char>(c)])
      return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

AnsiString DriveNameOf(std::string_view hostName) {
  AnsiString out;
  AssignDriveName(out, hostName);
  return out;
}

void AssignDriveName(AnsiString& out, std::string_view hostName) {
  if (!NeedsEscapes(hostName)) {
    out.assign(hostName);
    return;
  }
  out.clear();
  for (size_t i = 0; i < hostName.size();) {
    const size_t run = EscapedRunAt(hostName, i);
    if (run == 0) {
      out += hostName[i++];
      continue;
    }
    for (const size_t end = i + run; i < end; ++i) {
      const auto b = static_cast<unsigned char>(hostName[i]);
      out += '/';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
    }
  }
}

std::optional<std::string> HostNameOf(std::string_view driveName) {
  std::string out;
  out.reserve(driveName.size());
  for (size_t i = 0; i < driveName.size(); ++i) {
    const char c = driveName[i];
    if (c == '\0')
      return std::nullopt;
    if (c != '/') {
      out += c;
      continue;
    }
    if (i + 2 >= driveName.size())
      return std::nullopt;
    const int hi = HexValue(driveName[i + 1]);
    const int lo = HexValue(driveName[i + 2]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // One spelling for every name: what the drive form escapes must have come
  // escaped, and every escape must stand for such a byte.
  if (DriveNameOf(out) != driveName)
    return std::nullopt;
  return out;
}
