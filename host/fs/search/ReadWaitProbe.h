// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// Tells whether a read of the calling thread waited: it took long, and the
// thread slept in the kernel meanwhile (a voluntary context switch). A read
// sleeps when it waits for a disk, a network share or a file system served by
// another process, whatever the file system; one served from the page cache
// does not. Timing costs next to nothing; only a slow read asks the kernel for
// the thread's count of sleeps.
class ReadWaitProbe {
 public:
  // A read slower than this may have waited; one served from the page cache
  // takes some microseconds.
  static constexpr std::chrono::microseconds kSlowRead{100};

  ReadWaitProbe();

  // Marks the start of a read. Never fails.
  void Start();
  // Forgets the sleeps since the last read was asked about: a thread that
  // also sleeps elsewhere (for a lock, for work) calls it before Start, so
  // that only a read's own sleeps count. Costs a system call. Never fails.
  void ForgetSleeps();

  // How long the reads since Start took when they waited; zero when they did
  // not, and also when the kernel cannot say. Never fails.
  std::chrono::microseconds Waited();

 private:
  std::chrono::steady_clock::time_point start_;
  long sleeps_;  // the thread's count when last asked
};
