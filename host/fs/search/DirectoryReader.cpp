// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DirectoryReader.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {
// Most directories fit the first batch; a large one doubles the buffer on
// every full batch, so a million entries take a few dozen reads.
constexpr size_t kFirstCapacity = 2048;
constexpr size_t kMaxCapacity = 256 * 1024;
}  // namespace

void DirectoryReader::GiveUpDescriptor() {
  // Returning early keeps the offset stored by an earlier call; seeking without a descriptor would
  // replace it with -1, and Resume would then fail with EIO.
  if (!fd_.IsOpen())
    return;
  // The position after the last batch read, for the descriptor that resumes.
  resume_ = lseek(fd_.get(), 0, SEEK_CUR);
  fd_.Close();
}

int DirectoryReader::Resume(CountedFd fd) {
  fd_.Close();
  // A stored offset of 0 needs no seek, which also leaves a descriptor whose first batch went to
  // Preload standing after that batch. On failure fd is closed as the parameter goes out of scope.
  if (resume_ < 0 || (resume_ > 0 && lseek(fd.get(), resume_, SEEK_SET) < 0))
    return resume_ < 0 ? EIO : errno;
  fd_ = std::move(fd);
  return 0;
}

bool TakeRecord(std::string_view& bytes, DirectoryRecord& record) {
  if (bytes.empty())
    return false;
  const auto* d = reinterpret_cast<const dirent64*>(bytes.data());
  record.name = std::string_view(d->d_name, std::strlen(d->d_name));
  record.type = d->d_type;
  bytes.remove_prefix(d->d_reclen);
  return true;
}

std::string_view DirectoryReader::Unread() const {
  return std::string_view(buffer_.get() + position_, filled_ - position_);
}

std::unique_ptr<char[]> DirectoryReader::BufferFor(size_t size) {
  return std::make_unique_for_overwrite<char[]>(std::max(size, kFirstCapacity));
}

void DirectoryReader::Preload(std::unique_ptr<char[]> records, size_t size, bool complete) {
  buffer_ = std::move(records);
  // Must match what BufferFor allocated, since Next lets getdents64 write up to capacity_ bytes
  // into this buffer.
  capacity_ = std::max(size, kFirstCapacity);
  filled_ = size;
  position_ = 0;
  complete_ = complete;
}

int DirectoryReader::Next(DirectoryRecord& record) {
  if (position_ >= filled_) {
    // Asked before the descriptor, so a complete preloaded directory ends with ENOENT even when
    // none is held.
    if (complete_)
      return ENOENT;
    if (!fd_.IsOpen())
      return EBADF;
    // The kernel stops before a record that does not fit, so a batch over half full counts as
    // full: 1500 bytes of 2048 raise the capacity to 4096. The old batch is used up by now, so its
    // buffer can go.
    if (capacity_ < kFirstCapacity || (filled_ > capacity_ / 2 && capacity_ < kMaxCapacity)) {
      capacity_ =
          capacity_ < kFirstCapacity ? kFirstCapacity : std::min(capacity_ * 2, kMaxCapacity);
      buffer_ = std::make_unique<char[]>(capacity_);
    }
    const ssize_t n = getdents64(fd_.get(), buffer_.get(), capacity_);
    if (n < 0)
      return errno;
    if (n == 0)
      return ENOENT;
    filled_ = static_cast<size_t>(n);
    position_ = 0;
  }
  std::string_view rest = Unread();
  TakeRecord(rest, record);
  position_ = filled_ - rest.size();
  return 0;
}
