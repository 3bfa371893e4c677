// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The descriptors a walk's searches may hold at once, and how many they hold.
// Each is counted by the CountedFd that owns it, from its opening to its
// closing, so the count cannot drift from what is open.
class DescriptorBudget {
 public:
  // The read-ahead's share of a walk's descriptors at most: enough to keep its
  // workers busy, on a share too, where many reads are on their way at once
  // and the walk should find each subdirectory it enters read already. Each
  // worker holds open only its part of the share as it reads down: on a
  // share, with 64 workers, 256 left each one directory and the listing took
  // 5.3 s where 4096 took 3.2-3.8 s.
  static constexpr size_t kReadAheadMax = 4096;

  // What a walk may hold in all, of a process that may open openFileLimit
  // descriptors (the soft RLIMIT_NOFILE; 0 for unknown or unlimited, taken as
  // 2048): half of them, the rest left for everything else; at least 8.
  // Never fails.
  static size_t WalkShare(size_t openFileLimit);
  // The soft RLIMIT_NOFILE of this process; 0 where it is unknown or
  // unlimited. Never fails.
  static size_t OpenFileLimit();
  // Of a walk's share, the read-ahead's: a quarter, at most kReadAheadMax.
  // The searches keep the rest. Never fails.
  static size_t ReadAheadShare(size_t walkShare);

  // Sets what the searches may hold; what they hold already stays open.
  void SetLimit(size_t limit) { limit_ = limit; }
  // The descriptors open and counted.
  size_t Held() const { return held_; }
  // Whether count more stay within the limit.
  bool Fits(size_t count) const { return held_ + count <= limit_; }

 private:
  friend class CountedFd;
  size_t limit_ = 1024;
  size_t held_ = 0;
};

// A descriptor that its owner holds against a budget: counted while open,
// closed and uncounted by Close or destruction. Move-only.
class CountedFd {
 public:
  CountedFd() = default;
  // Takes fd, open (>= 0) and now this object's to close, and counts it.
  // Never fails.
  CountedFd(DescriptorBudget& budget, int fd);
  CountedFd(CountedFd&& other) noexcept;
  CountedFd& operator=(CountedFd&& other) noexcept;
  ~CountedFd() { Close(); }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes it and uncounts it; does nothing when none is held. Never fails.
  void Close() {
    if (fd_ >= 0)
      CloseHeld();
  }

 private:
  void CloseHeld();

  DescriptorBudget* budget_ = nullptr;
  int fd_ = -1;
};
