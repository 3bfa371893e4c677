// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/fs/search/DescriptorBudget.h"

// One record of a directory read: a name and its type.
struct DirectoryRecord {
  std::string_view name;  // NUL-terminated in the bytes it was read from
  unsigned char type;  // DT_* from the directory read; DT_UNKNOWN where the file system gives none
};

// Takes the first record off bytes as getdents64 fills them. Returns false
// when bytes are used up.
bool TakeRecord(std::string_view& bytes, DirectoryRecord& record);

// Reads the entries of an open directory straight from the kernel in large
// batches: no stat, no per-entry allocation. Owns its descriptor. The
// descriptor can be given up while entries are still to come and another one
// for the same directory taken later: reading goes on where it stopped.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // The open descriptor, or -1 while it holds none.
  int fd() const { return fd_.get(); }

  // Moves to the next record. Returns 0 with record set, ENOENT at the end,
  // EBADF when the next batch is due while no descriptor is held, or the errno
  // of a failed read. The record stays valid until the next call, with or
  // without a descriptor.
  int Next(DirectoryRecord& record);

  // The records of the batch in hand that Next has not yet given, as read.
  std::string_view Unread() const;

  // A buffer for Preload to take with size bytes of records: as large as a
  // reader's own first one, so that preloaded and read directories churn the
  // heap alike and a further read fits. Throws std::bad_alloc.
  static std::unique_ptr<char[]> BufferFor(size_t size);

  // Takes the first batch, read already through the descriptor this reader
  // holds or will hold: size bytes of records in a buffer from BufferFor(size),
  // the whole directory when complete (no further read then). Never fails.
  void Preload(std::unique_ptr<char[]> records, size_t size, bool complete);

  // Closes the descriptor, remembering where reading stopped; the entries
  // already read stay. Never fails.
  void GiveUpDescriptor();
  // Closes the descriptor for good. Never fails.
  void Close() { fd_.Close(); }
  // Takes fd, a descriptor of the directory (the first, or one for the same
  // directory after GiveUpDescriptor), and moves it to where reading stopped.
  // Returns 0, or the errno of the failed seek (fd is closed then).
  int Resume(CountedFd fd);

 private:
  CountedFd fd_;
  off_t resume_ = 0;  // the directory offset after the last batch, kept without a descriptor
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool complete_ = false;  // the batch in hand ends the directory
};
