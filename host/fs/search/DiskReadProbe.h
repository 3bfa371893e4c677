// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// Tells whether a read of the calling thread had to wait for the disk: it took
// long, and the thread read blocks from the device meanwhile. Timing costs
// next to nothing; only a slow read asks the kernel for the thread's count of
// blocks read.
class DiskReadProbe {
 public:
  // A read slower than this may have gone to the disk; one served from the
  // page cache takes some microseconds.
  static constexpr std::chrono::microseconds kSlowRead{100};

  DiskReadProbe();

  // Marks the start of a read. Never fails.
  void Start();

  // Whether the reads since Start waited for the disk. False also when the
  // kernel cannot say.
  bool WentToDisk();

 private:
  std::chrono::steady_clock::time_point start_;
  long blocksRead_;  // the thread's count when last asked
};
