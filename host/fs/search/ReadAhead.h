// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "host/base/ThreadSafety.h"
#include "host/fs/search/ReadAheadSchedule.h"

// Worker threads that open, classify and read the subdirectories a walk will
// enter next while the walk works elsewhere, so that entering one finds its
// descriptor, its statx and its first entries ready. What they do and in which
// order is planned by a ReadAheadSchedule; this adds the threads and the lock.
// Only the walk's thread calls this interface; the workers touch nothing but
// what mutex_ guards and the job each copied out under it.
//
// They work only while reads wait: for a disk, which serves several at once,
// or for a share or a server, where each read is a round trip and many can be
// on their way at once; the processor idles meanwhile. From the page cache a
// read costs processor time only, and threads that outnumber the cores would
// take it from the walk; so the walk engages the workers when its own reads
// keep waiting, and they rest again after a run of reads that did not wait.
// The longer reads wait, the more workers it takes to keep enough of them on
// their way: their number follows the workers' own waits.
//
// A directory's descriptor given to Schedule must stay open until Forget has
// been called for its node: workers open its subdirectories through it.
//
// No failure in a worker ends the program or loses an entry: where a worker
// cannot read a subdirectory (no memory, no descriptor), the walk reads it.
// Threads belong to the process that started them: after a fork the child
// must not use or destroy this object (it may leave it and make another).
class ReadAhead {
 public:
  using Node = ReadAheadSchedule::Node;
  using Taken = ReadAheadSchedule::Taken;

  // The threads that do the work at least: more than cores, since with a
  // cold cache the disk, not the processor, is the limit and it serves
  // several reads at once.
  static constexpr size_t kMinWorkers = 8;
  // And at most, each with a buffer and at times a descriptor: enough for a
  // share whose round trips take milliseconds.
  static constexpr size_t kMaxWorkers = 64;
  // Each this much of a read's wait takes one more worker, from kMinWorkers
  // up: about the processor time a read ahead costs in all, so that as many
  // reads are on their way as keep the processor busy.
  static constexpr std::chrono::microseconds kWaitPerWorker{50};

  // The workers wanted when the shortest of the workers' recent waits for a
  // read was wait and the window holds window subdirectories: one for each
  // kWaitPerWorker of it, from kMinWorkers to kMaxWorkers and at most half
  // the window, so that each finds work. The shortest, not the average: what
  // a read waits in a queue behind the others says that enough are on their
  // way already. Never fails.
  static size_t WorkersFor(std::chrono::microseconds wait, size_t window);

  ReadAhead();
  // Stops and joins the workers.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Sets how many subdirectories may be held at once (ReadAheadSchedule::
  // SetWindow); 0 stops reading ahead. Never fails.
  void SetWindow(size_t subdirectories) EXCLUDES(mutex_);

  // Counts a read of the walk's own, which waited tells waited. Once reads
  // keep waiting, puts the workers to work: a few blocks missing from a cached
  // tree are not worth the threads. Never fails.
  void CountWalkRead(bool waited) EXCLUDES(mutex_);

  // Puts the workers to work (starting them on first need). Does nothing
  // while the window is 0. Never fails: where no thread can be started, the
  // walk reads on by itself.
  void Engage() EXCLUDES(mutex_);

  // Schedules the subdirectories named in records (getdents64 bytes) of the
  // directory open as fd on device, which node stands for (a new node when
  // null), up to the window; names starting with '.' only when withHidden.
  // Returns the node for the directory, null when none is needed. Nothing is
  // scheduled while the workers rest, nor twice. Throws std::bad_alloc (what
  // is not scheduled the walk reads itself).
  Node* Schedule(Node* node, int fd, dev_t device, std::string_view records, bool withHidden)
      EXCLUDES(mutex_);

  // Takes the subdirectory name (host form) of node, read ahead, into taken
  // and its statx into stx, waiting while a worker is on it; passes over those
  // scheduled before it. Returns false when it was not read ahead, or could
  // not be (the caller opens it itself then). Throws std::bad_alloc.
  bool Take(Node* node, std::string_view name, Taken& taken, struct statx& stx) EXCLUDES(mutex_);

  // Discards node and everything read ahead below it, waiting for the workers
  // on them; afterwards no worker uses node's descriptor. Does nothing for
  // null. Never fails.
  void Forget(Node* node) EXCLUDES(mutex_);

  // Closes every descriptor read ahead and not yet taken, waiting for the
  // workers on them, and reads nothing more ahead until SetWindow; for a walk
  // short of descriptors. Returns whether it held any or had workers on
  // some. Never fails.
  bool GiveBack() EXCLUDES(mutex_);

 private:
  // Starts workers up to the number wanted. Returns whether any run; a
  // system out of threads leaves fewer or none.
  bool StartWorkers() REQUIRES(mutex_);
  // A worker's loop; buffer (kReadAheadRecordBytes) is its own, and it works
  // while index is below the number wanted.
  void Work(size_t index, char* buffer) EXCLUDES(mutex_);
  // Counts a worker's read, which waited as long (zero: not at all).
  void CountWorkerRead(std::chrono::microseconds waited) REQUIRES(mutex_);
  // Wakes as many idle workers as there are new jobs.
  void WakeWorkers(size_t jobs) REQUIRES(mutex_);
  // Waits until no worker is on node's subdirectories from the cursor up to
  // before end, nor below them.
  void WaitForWorkersAmong(MutexLock& lock, const Node& node, size_t end) REQUIRES(mutex_);
  // Drops and discards node's subdirectories from the cursor up to before end.
  void PassOver(MutexLock& lock, Node& node, size_t end) REQUIRES(mutex_);

  Mutex mutex_;
  std::condition_variable queued_;  // workers wait here for a job
  std::condition_variable spare_;   // and those not wanted for now here
  std::condition_variable read_;    // the walk waits here for a worker
  ReadAheadSchedule schedule_ GUARDED_BY(mutex_);
  size_t idle_ GUARDED_BY(mutex_) = 0;      // workers waiting for a job
  int cachedReads_ GUARDED_BY(mutex_) = 0;  // workers' reads that did not wait, in a row
  // The shortest wait among the workers' reads that waited in the current
  // sample, and how many waited in it so far.
  std::chrono::microseconds shortestWait_ GUARDED_BY(mutex_){};
  int waitsSampled_ GUARDED_BY(mutex_) = 0;
  size_t wanted_ GUARDED_BY(mutex_) = kMinWorkers;    // workers that take jobs
  const Node* awaited_ GUARDED_BY(mutex_) = nullptr;  // the node the walk waits for on read_
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Reads go to the disk: the workers work. Changed only under the lock; the
  // walk may read it without.
  std::atomic<bool> engaged_ = false;

  // The walk's thread only.
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<char[]>> buffers_;  // one for each worker
  // The walk's own reads counted in the current run, and those of them that
  // waited.
  int walkReads_ = 0;
  int walkWaitedReads_ = 0;
};
