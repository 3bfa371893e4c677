// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/PosixDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int OpenDirectory(const std::string& hostPath, int flags) {
  flags |= O_DIRECTORY | O_CLOEXEC;
  const int fd = open(hostPath.c_str(), flags);
  if (fd >= 0 || errno != ENAMETOOLONG)
    return fd;

  int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (dir >= 0) {
    while (pos < hostPath.size() && hostPath[pos] == '/')
      ++pos;
    const size_t end = hostPath.find('/', pos);
    const std::string name = hostPath.substr(pos, end - pos);
    const bool last =
        end == std::string::npos || hostPath.find_first_not_of('/', end) == std::string::npos;
    const int next = openat(dir, name.c_str(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    close(dir);
    errno = saved;
    if (last)
      return next;
    dir = next;
    pos = end;
  }
  return -1;
}
