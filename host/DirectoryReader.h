#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// Reads the entries of an open directory straight from the kernel in large
// batches: no stat, no per-entry allocation. Owns and closes the descriptor.
class DirectoryReader {
 public:
  struct Entry {
    std::string_view name;
    unsigned char
        type;  // DT_* from the directory read; DT_UNKNOWN where the file system gives none
  };

  explicit DirectoryReader(int fd) : fd_(fd) {}
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  int fd() const { return fd_; }

  // Moves to the next entry. Returns 0 with entry set, ENOENT at the end, or
  // the errno of a failed read. The entry stays valid until the next call.
  int Next(Entry& entry);

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t position_ = 0;
  size_t filled_ = 0;
};
