// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SubdirectoryRead.h"

#include <dirent.h>
#include <unistd.h>

#include "host/fs/search/EntryClass.h"

namespace {
// Room left for one more record of the largest kind in a batch.
constexpr size_t kLargestRecord = 512;
}  // namespace

SubdirectoryRead ReadSubdirectory(int parentFd, dev_t parentDevice, const char* name,
                                  char* buffer) {
  SubdirectoryRead read;
  // No link is followed: what is classified and handed to the walk is the
  // directory that the name held.
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return read;
  if (statx(fd, "", AT_EMPTY_PATH, kWalkStatxFields, &read.stx) != 0 ||
      IsMountRoot(read.stx, parentDevice)) {
    close(fd);
    return read;
  }
  while (kReadAheadRecordBytes - read.size >= kLargestRecord) {
    const ssize_t n = getdents64(fd, buffer + read.size, kReadAheadRecordBytes - read.size);
    if (n <= 0) {
      read.complete = n == 0;
      break;
    }
    read.size += static_cast<size_t>(n);
  }
  read.fd = fd;
  return read;
}
