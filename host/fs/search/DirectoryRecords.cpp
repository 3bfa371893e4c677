// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DirectoryRecords.h"

#include <dirent.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr long kExt4Magic = 0xEF53;  // ext2, ext3 and ext4 alike
constexpr long kFuseMagic = 0x65735546;
constexpr off_t kHashOrderEnd = INT64_MAX;

// The offset the last record of bytes carries.
off_t LastOffset(std::string_view bytes) {
  off_t last = 0;
  while (!bytes.empty()) {
    const auto* d = reinterpret_cast<const dirent64*>(bytes.data());
    last = d->d_off;
    bytes.remove_prefix(d->d_reclen);
  }
  return last;
}

// Whether the directory open as fd lies on a FUSE file system. Never fails.
bool OnFuse(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == kFuseMagic;
}

}  // namespace

bool TakeRecord(std::string_view& bytes, DirectoryRecord& record) {
  if (bytes.empty())
    return false;
  const auto* d = reinterpret_cast<const dirent64*>(bytes.data());
  record.name = std::string_view(d->d_name, std::strlen(d->d_name));
  record.type = d->d_type;
  bytes.remove_prefix(d->d_reclen);
  return true;
}

RecordsRead ReadRecords(int fd, char* buffer, size_t capacity, bool endMarked) {
  RecordsRead read;
  while (capacity - read.size >= kLargestRecord) {
    const ssize_t n = getdents64(fd, buffer + read.size, capacity - read.size);
    if (n <= 0) {
      read.complete = true;
      read.error = n < 0 ? errno : 0;
      return read;
    }
    const std::string_view got(buffer + read.size, static_cast<size_t>(n));
    read.size += static_cast<size_t>(n);
    // The second ext2 driver shares the magic number but never gives this
    // offset, so the mark is only ever seen where it means the end.
    if (endMarked && LastOffset(got) == kHashOrderEnd) {
      read.complete = true;
      return read;
    }
  }
  return read;
}

int SeekRecords(int fd, off_t resume, char* buffer, size_t capacity) {
  if (resume != 0 && OnFuse(fd) && getdents64(fd, buffer, capacity) < 0)
    return errno;
  return lseek(fd, resume, SEEK_SET) < 0 ? errno : 0;
}

bool OffsetsOutliveTheOpening(int fd) {
  return !OnFuse(fd);
}

bool MarksReadEnd(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && fs.f_type == kExt4Magic;
}

bool LookupFetchesRecords(int fd) {
  return MarksReadEnd(fd);
}
