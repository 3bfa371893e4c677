// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/MountTable.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "host/fs/DrivePaths.h"

namespace {

// The drives that mounted media get, in order.
constexpr int kFirstMediaDrive = DriveIndex('D');
constexpr int kLastMediaDrive = DriveIndex('G');

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

// A mount-table field with its escapes decoded: the kernel writes a blank,
// tab, line feed and backslash as "\" and three octal digits.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsMediaMount(const std::string& mountPoint) {
  for (const std::string_view base : {"/media/", "/run/media/", "/mnt/"}) {
    if (mountPoint.size() > base.size() && mountPoint.starts_with(base))
      return true;
  }
  return false;
}

}  // namespace

DriveTable DriveTableOfMounts(std::string_view mountInfo) {
  DriveTable table;
  // A std::string, not the bare literal: GCC 12 takes the literal's copy here for
  // an overlapping one (-Wrestrict).
  table.roots[kDriveC] = std::string("/");
  std::istringstream lines{std::string(mountInfo)};
  std::string line;
  int next = kFirstMediaDrive;
  while (next <= kLastMediaDrive && std::getline(lines, line)) {
    // Fields: mount id, parent id, device, root in its file system, mount point.
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    mountPoint = Unescaped(mountPoint);
    if (!IsMediaMount(mountPoint))
      continue;
    const auto first = table.roots.begin() + kFirstMediaDrive;
    const auto end = table.roots.begin() + next;
    if (std::find(first, end, mountPoint) == end)
      table.roots[next++] = mountPoint;
  }
  return table;
}
