// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DataLimit.h"

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The private writable memory this process maps now, in bytes, or 0 when
// unknown.
rlim_t DataNow() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0)
      return static_cast<rlim_t>(std::stoull(line.substr(7))) << 10;  // in kB
  }
  return 0;
}

// What malloc has taken from the system: its heaps and its mapped blocks.
size_t MallocSystemBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.arena + info.hblkhd;
}

// Takes up, for good, the memory that malloc holds free for this thread
// already (a test's earlier work leaves much of it), so that room is all the
// room there is: from blocks of a megabyte down to the smallest, each size
// until one more would take more from the system.
void TakeUpFreeMemory() {
  for (size_t size = size_t{1} << 20; size >= 32; size /= 2) {
    for (;;) {
      const size_t before = MallocSystemBytes();
      void* taken = malloc(size);
      if (!taken)
        break;
      if (MallocSystemBytes() != before) {
        free(taken);
        break;
      }
    }
  }
}

}  // namespace

DataLimit::DataLimit(rlim_t room) {
  TakeUpFreeMemory();
  malloc_trim(0);
  const rlim_t now = DataNow();
  if (now == 0 || getrlimit(RLIMIT_DATA, &old_) != 0)
    return;
  struct rlimit low = old_;
  low.rlim_cur = now + room;
  set_ = setrlimit(RLIMIT_DATA, &low) == 0;
}

DataLimit::~DataLimit() {
  if (set_)
    setrlimit(RLIMIT_DATA, &old_);
}
