// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/VolumeInfo.h"

#include <sys/vfs.h>
#include <unistd.h>

#include "host/fs/Drives.h"

namespace {
// Both functions query the file system behind a path, by its statfs type number or by pathconf,
// and fall back to a fixed answer.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
}  // namespace

bool IsCaseSensitiveVolume(const AnsiString& drivePath) {
  const auto host = HostPathOf(drivePath);
  struct statfs fs {};
  if (!host || statfs(host->c_str(), &fs) != 0)
    return true;
  return fs.f_type != kMsdosMagic && fs.f_type != kExfatMagic;
}

size_t LongestNameIn(const std::string& hostFolder) {
  const long longest = pathconf(hostFolder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on error and for no limit, so either case yields 255.
  return longest > 0 ? static_cast<size_t>(longest) : 255;
}
