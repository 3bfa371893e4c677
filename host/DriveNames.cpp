/*
 * Translates single file names between the host and drive paths. A backslash or control byte
 * becomes "/" and two hex digits, so a backslash turns into "/5C"; a host name cannot contain "/",
 * which keeps the way back unambiguous.
 */
#include "DriveNames.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsEscaped(unsigned char b) {
  return b == '\\' || (b >= 1 && b <= 31) || b == 127;
}

// Lower-case digits are refused, so an escape has just one spelling.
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

// hostName must not point into out, which is cleared before the bytes are copied.
void AssignDriveName(AnsiString& out, std::string_view hostName) {
  const auto escaped = [](char c) { return IsEscaped(static_cast<unsigned char>(c)); };
  if (std::none_of(hostName.begin(), hostName.end(), escaped)) {
    out.assign(hostName);
    return;
  }
  out.clear();
  for (const char c : hostName) {
    const auto b = static_cast<unsigned char>(c);
    if (IsEscaped(b)) {
      out += '/';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
    } else {
      out += c;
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
    // "/41" is refused because "A" needs no escape; accepting it would give one file two names.
    if (hi < 0 || lo < 0 || !IsEscaped(static_cast<unsigned char>(hi * 16 + lo))) {
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}
