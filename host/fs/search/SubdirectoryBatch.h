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
// worker thread, which costs more than the call saves. One thread's own: its
// ring is set up once and kept, reached through the thread's registered ring
// rather than a descriptor, so that it holds none; setting a ring up and
// taking it down again costs more than a directory's read (the unmapping
// stops every other thread of the process). It allocates nothing from the
// heap.
class SubdirectoryBatch {
 public:
  // The most names Open takes, and descriptors queued for closing.
  static constexpr size_t kMost = 16;

  SubdirectoryBatch() = default;
  // Closes every descriptor still queued.
  ~SubdirectoryBatch();
  SubdirectoryBatch(const SubdirectoryBatch&) = delete;
  SubdirectoryBatch& operator=(const SubdirectoryBatch&) = delete;

  // Sets a ring up, unless one is up, the kernel refused one, or plain system
  // calls are wanted (PlainSystemCalls). It takes a descriptor for a moment:
  // a process out of descriptors is asked again at the next call. Returns
  // whether a ring is up. Never fails.
  bool SetUpRing();
  // Whether a ring is up and used. Never fails.
  bool UsesRing() const;
  // Whether SetUpRing would try a ring again. Never fails.
  bool RingUntried() const { return state_ == RingState::kUntried; }

  // Opens each of the count (at most kMost) names, entries of the directory
  // open as parentFd on parentDevice, as OpenSubdirectory does, into opened.
  // Blocks as long as the file system takes. Never throws.
  void Open(int parentFd, dev_t parentDevice, const char* const* names, size_t count,
            OpenedSubdirectory* opened);
  // The name FetchRecords looks up, which no entry is likely to have.
  static constexpr char kFetchName[] = "\x01viduviza-fetch";

  // Has the file system fetch the first records of each of the count (at
  // most kMost) directories open as fds side by side, so that reading them
  // next waits for none, where a lookup fetches them (LookupFetchesRecords):
  // through the ring, a lookup of kFetchName in each, which the ring's kernel
  // workers make at once. A disk serves several reads at once, and a thread
  // that reads one directory after another waits for each in turn. The
  // lookup follows no link and enters no mount; where an entry has the name,
  // what it opened is closed again. Does nothing without a ring. Blocks until
  // the last lookup is done. Never fails.
  void FetchRecords(const int* fds, size_t count);
  // Queues fd to be closed with the next batch: the queue is closed when a
  // descriptor comes to a full one, or by CloseQueued. Never fails.
  void Close(int fd);
  // Closes every descriptor queued. Returns how many. Never fails.
  size_t CloseQueued();

 private:
  enum class RingState { kUntried, kUp, kRefused };

  // Gives the ring up for good: the plain calls from now. Never fails.
  void RefuseRing();
  // Submits what is prepared and takes count completions into results,
  // indexed by their user data. Returns false when the ring failed.
  bool Complete(size_t count, int* results);

  RingState state_ = RingState::kUntried;
  io_uring ring_{};
  open_how how_{};
  int closing_[kMost];
  size_t closingCount_ = 0;
};
