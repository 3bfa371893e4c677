// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <liburing.h>
#include <sys/types.h>

#include <cstddef>
#include <linux/openat2.h>

#include "host/fs/search/SubdirectoryOpen.h"

// Opens several subdirectories of one directory in one submission to the
// kernel, and closes descriptors many at a time, through io_uring where the
// kernel allows it; elsewhere one plain system call each, to the same effect.
// A system call costs a microsecond or more on machines that isolate the
// kernel's page tables; a submission of many costs about one. The statx of
// each opened directory is a plain call: io_uring runs every statx on a kernel
// worker thread, which costs more than the call saves. One thread's own: it
// is set up by the first call on the thread that uses it, and allocates
// nothing from the heap.
class SubdirectoryBatch {
 public:
  // The most names Open takes, and descriptors queued for closing.
  static constexpr size_t kMost = 16;

  SubdirectoryBatch() = default;
  // Closes every descriptor still queued.
  ~SubdirectoryBatch();
  SubdirectoryBatch(const SubdirectoryBatch&) = delete;
  SubdirectoryBatch& operator=(const SubdirectoryBatch&) = delete;

  // Whether a ring is in use: the first use sets one up, unless the kernel
  // refuses it or plain system calls are wanted (PlainSystemCalls); a
  // process out of descriptors is asked again next time. Never fails.
  bool UsesRing();
  // Whether a ring is set up now. Never fails.
  bool HoldsRing() const { return state_ == RingState::kUp; }
  // Whether a ring may be set up: its descriptor counts against a budget,
  // and one short of descriptors reads with the plain calls. Never fails.
  void AllowRing(bool allowed) { ringAllowed_ = allowed; }

  // Opens each of the count (at most kMost) names, entries of the directory
  // open as parentFd on parentDevice, as OpenSubdirectory does, into opened.
  // Blocks as long as the file system takes. Never throws.
  void Open(int parentFd, dev_t parentDevice, const char* const* names, size_t count,
            OpenedSubdirectory* opened);
  // Queues fd to be closed with the next batch: the queue is closed when a
  // descriptor comes to a full one, or by CloseQueued. Never fails.
  void Close(int fd);
  // Closes every descriptor queued. Returns how many. Never fails.
  size_t CloseQueued();
  // Closes what is queued and the ring, which holds a descriptor of its own;
  // the next use sets one up again. Never fails.
  void Release();

 private:
  enum class RingState { kUntried, kUp, kRefused };

  // Submits what is prepared and takes count completions into results,
  // indexed by their user data. Returns false when the ring failed.
  bool Complete(size_t count, int* results);

  RingState state_ = RingState::kUntried;
  bool ringAllowed_ = true;
  io_uring ring_{};
  open_how how_{};
  int closing_[kMost];
  size_t closingCount_ = 0;
};
