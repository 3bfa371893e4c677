// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/base/ThreadSafety.h"
#include "host/fs/search/WalkSession.h"

class NodeReader;

// The worker threads that read directories ahead of the walks of this
// process, in parallel with the walk's own thread and with each other. They
// take the runs of nodes a walk offers (WalkSession), read them a batch at a
// time and below them depth first, in the order the walk will list them, and
// publish each directory as they finish it: no descriptor and no lock goes
// from thread to thread for a directory. Each worker opens and closes in a
// descriptor table of its own (OwnDescriptorTable), into which it takes the
// walk's root while it works for the walk.
//
// Only the walk's thread calls this interface. The workers are started as the
// walks want them (WorkerCount) and kept for later walks; those not wanted
// rest. A worker never allocates from the heap: what it needs, the walk's
// thread gives it when it starts it, and what it reads goes into the walk's
// memory. No failure in a worker ends the program: a thread the system
// refuses, or memory, leaves the walk to read with fewer or alone.
//
// Threads belong to the process that started them: a forked child leaves its
// parent's workers alone, untouched, and starts its own.
class Walkers {
 public:
  // The workers of this process. Never fails.
  static Walkers& OfThisProcess();

  // Makes session the walk the workers work for (null for none): it holds a
  // reference for as long. Never fails.
  void WorkFor(WalkSession* session) EXCLUDES(mutex_);
  // Sets how many workers may work, starting threads as needed; a system out
  // of threads leaves fewer. Returns how many run. Never fails.
  size_t Want(size_t workers) EXCLUDES(mutex_);
  // Wakes a resting worker when offers wait. Never fails.
  void WakeForOffers() EXCLUDES(mutex_);

  // Counts a read of the walk's thread or a worker, which waited as long
  // (zero: not at all). Any thread. Never fails.
  void CountRead(std::chrono::microseconds waited);
  // The shortest wait among the recent reads that waited, or zero when too
  // few of them waited to tell; starts a new sample. Never fails.
  std::chrono::microseconds TakeShortestWait();

 private:
  struct Worker;

  Walkers();
  static void* Start(void* worker);
  void Work(Worker& worker) EXCLUDES(mutex_);
  // Reads for session what it offers, until it offers nothing more or ends.
  // Returns false where the worker could not take the walk's root into its
  // table, and so cannot work for it.
  bool WorkOn(Worker& worker, WalkSession& session);
  // Reads on in the directory of block (a reference held) after it, as
  // offered.
  void ReadOnOffered(Worker& worker, NodeReader& reader, WalkSession& session, WalkBlock* block);
  // Reads the nodes of offer and below them, depth first.
  void RunOffer(Worker& worker, NodeReader& reader, WalkSession& session, WalkSession::Offer offer);
  bool StartWorker() REQUIRES(mutex_);

  Mutex mutex_;
  std::condition_variable work_;  // resting workers wait here
  WalkSession* session_ GUARDED_BY(mutex_) = nullptr;
  unsigned serial_ GUARDED_BY(mutex_) = 0;  // counts the walks worked for
  size_t wanted_ GUARDED_BY(mutex_) = 0;
  int resting_ GUARDED_BY(mutex_) = 0;
  // Workers wanted and resting, for a worker to see without the lock
  // whether another could take part of its work.
  std::atomic<int> wantedResting_ = 0;

  // The walk's thread only.
  std::vector<std::unique_ptr<Worker>> workers_;

  // The current sample of reads.
  std::atomic<long> waitedReads_ = 0;
  std::atomic<long> shortestWaitUs_ = 0;
};
