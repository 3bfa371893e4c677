// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

// Limits this process's data (its heap and every private writable mapping),
// while the object lives, to what it holds now and room bytes more: memory runs
// out there as on a machine that is full. The memory that malloc holds free
// already is taken up for good first, so this is for a child process. Not the
// address space: malloc's arenas for other threads reserve theirs ahead and
// fill it at will. Never fails; Set() says whether the limit holds.
class DataLimit {
 public:
  explicit DataLimit(rlim_t room);
  ~DataLimit();
  DataLimit(const DataLimit&) = delete;
  DataLimit& operator=(const DataLimit&) = delete;

  bool Set() const { return set_; }

 private:
  struct rlimit old_ {};
  bool set_ = false;
};
