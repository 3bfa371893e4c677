// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/PosixDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "host/fs/DrivePaths.h"

// A plain open is tried first; only ENAMETOOLONG starts the walk from the root, where each openat
// passes a single name relative to the directory before it. The directories between are opened
// with O_PATH, which needs no read permission on them, and the last gets the caller's flags.
int OpenDirectory(const std::string& hostPath, int flags) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  const int fd = open(hostPath.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG)
    return fd;

  const std::vector<std::string_view> names = HostPathNames(hostPath);
  int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0; ++i) {
    // A path of slashes alone has no name; openat refuses "" as it stands.
    const std::string name(i < names.size() ? names[i] : std::string_view());
    const bool last = i + 1 >= names.size();
    const int next = openat(dir, name.c_str(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    close(dir);
    errno = saved;
    if (last)
      return next;
    dir = next;
  }
  return -1;
}
