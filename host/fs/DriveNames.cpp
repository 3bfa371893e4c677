// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/DriveNames.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that are escaped wherever they stand: the path separator of drive
// paths and the control bytes.
bool IsEscapedByte(unsigned char b) {
  return b == '\\' || (b >= 1 && b <= 31) || b == 127;
}

// The UTF-8 forms of the code points that a text view breaks a line at
// although they are no control bytes; every byte of them is escaped.
constexpr std::string_view kLineBreakers[] = {
    "\xC2\x85",      // U+0085 next line
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xEF\xB7\x90",  // U+FDD0, taken as a paragraph break
    "\xEF\xB7\x91",  // U+FDD1, taken as a paragraph break
};

// The length of the line-breaking sequence that starts at text[i], or 0.
size_t LineBreakerAt(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead != 0xC2 && lead != 0xE2 && lead != 0xEF)
    return 0;
  for (const std::string_view breaker : kLineBreakers) {
    if (text.substr(i, breaker.size()) == breaker)
      return breaker.size();
  }
  return 0;
}

// The number of bytes from text[i] on that the drive form escapes, or 0.
size_t EscapedRunAt(std::string_view text, size_t i) {
  return IsEscapedByte(static_cast<unsigned char>(text[i])) ? 1 : LineBreakerAt(text, i);
}

bool NeedsEscapes(std::string_view hostName) {
  return std::any_of(hostName.begin(), hostName.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return IsEscapedByte(b) || b == 0xC2 || b == 0xE2 || b == 0xEF;
  });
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
