// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ReadAhead.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>

#include "host/fs/search/ReadWaitProbe.h"
#include "host/fs/search/SubdirectoryRead.h"

namespace {

// Reads that did not wait, in a row, after which the workers rest again.
constexpr int kCachedReadsToRest = 256;
// The walk's reads that waited, among a run of its reads, that engage the
// workers: a cold tree or a share makes nearly every read wait, a cached tree
// with some blocks evicted only a few.
constexpr int kWalkReadsCounted = 128;
constexpr int kWalkWaitedReadsToEngage = 8;
// The workers' reads that waited, whose shortest wait sets how many work.
constexpr int kWaitsSampled = 32;

}  // namespace

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  spare_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

void ReadAhead::SetWindow(size_t subdirectories) {
  MutexLock lock(mutex_);
  schedule_.SetWindow(subdirectories);
}

size_t ReadAhead::WorkersFor(std::chrono::microseconds wait, size_t window) {
  const size_t most = std::max(kMinWorkers, std::min(kMaxWorkers, window / 2));
  const auto forWait = static_cast<size_t>(std::max<std::int64_t>(wait / kWaitPerWorker, 0));
  return std::clamp(forWait, kMinWorkers, most);
}

void ReadAhead::CountWalkRead(bool waited) {
  if (++walkReads_ > kWalkReadsCounted) {
    walkReads_ = 1;
    walkWaitedReads_ = 0;
  }
  if (waited && ++walkWaitedReads_ >= kWalkWaitedReadsToEngage)
    Engage();
}

void ReadAhead::Engage() {
  MutexLock lock(mutex_);
  if (engaged_ || schedule_.Window() == 0 || !StartWorkers())
    return;
  engaged_ = true;
  cachedReads_ = 0;
  queued_.notify_all();
}

bool ReadAhead::StartWorkers() {
  try {
    workers_.reserve(kMaxWorkers);
    buffers_.reserve(kMaxWorkers);
    while (workers_.size() < wanted_) {
      // One buffer per worker for the records read, owned here so that a
      // forked child, which has no workers, still holds it.
      buffers_.push_back(std::make_unique_for_overwrite<char[]>(kReadAheadRecordBytes));
      workers_.emplace_back(
          [this, index = workers_.size(), buffer = buffers_.back().get()] { Work(index, buffer); });
    }
  } catch (const std::system_error&) {
    // Out of threads: those started do the work, or the walk alone does.
  } catch (const std::bad_alloc&) {
  }
  return !workers_.empty();
}

ReadAhead::Node* ReadAhead::Schedule(Node* node, int fd, dev_t device, std::string_view records,
                                     bool withHidden) {
  // While the workers rest, as they do on every cached walk, the walk does
  // not take the lock for each directory it enters. Only the walk engages
  // them, so it never misses that they were; a worker's resting meanwhile is
  // seen under the lock.
  if (!engaged_.load(std::memory_order_relaxed))
    return node;
  MutexLock lock(mutex_);
  if (!engaged_)
    return node;
  if (workers_.size() < wanted_)
    StartWorkers();
  if (!node)
    node = schedule_.AddWalked(withHidden);
  if (!schedule_.Scheduled(*node))
    WakeWorkers(schedule_.Schedule(*node, fd, device, records));
  return node;
}

void ReadAhead::Work(size_t index, char* buffer) {
  ReadWaitProbe probe;
  ReadAheadSchedule::Job job;
  MutexLock lock(mutex_);
  for (;;) {
    bool started = false;
    while (!stopping_ && !started) {
      if (index >= wanted_) {
        // Woken for a job, maybe: another worker takes it.
        queued_.notify_one();
        lock.Wait(spare_);
        continue;
      }
      try {
        started = engaged_ && schedule_.StartNext(job);
      } catch (const std::bad_alloc&) {
        // The job stays queued: the walk reads it itself when it gets there.
      }
      if (!started) {
        ++idle_;
        lock.Wait(queued_);
        --idle_;
      }
    }
    if (stopping_)
      return;
    lock.Unlock();
    probe.ForgetSleeps();  // those waiting for the job or the lock
    probe.Start();
    const SubdirectoryRead read =
        ReadSubdirectory(job.parentFd, job.parentDevice, job.name.c_str(), buffer);
    const std::chrono::microseconds waited = probe.Waited();
    lock.Lock();
    CountWorkerRead(waited);
    WakeWorkers(schedule_.Finish(*job.node, read, buffer));
    if (awaited_ == job.node)
      read_.notify_one();
  }
}

void ReadAhead::CountWorkerRead(std::chrono::microseconds waited) {
  // A read that did not wait costs processor time that more threads than
  // cores only take from the walk; so the workers rest once reads stop
  // waiting.
  if (waited.count() == 0) {
    if (++cachedReads_ >= kCachedReadsToRest)
      engaged_ = false;
    return;
  }
  cachedReads_ = 0;
  shortestWait_ = waitsSampled_ == 0 ? waited : std::min(shortestWait_, waited);
  if (++waitsSampled_ < kWaitsSampled)
    return;
  waitsSampled_ = 0;
  const size_t wanted = WorkersFor(shortestWait_, schedule_.Window());
  if (wanted > wanted_)
    spare_.notify_all();
  wanted_ = wanted;
}

void ReadAhead::WakeWorkers(size_t jobs) {
  for (size_t i = 0; i < std::min(jobs, idle_); ++i)
    queued_.notify_one();
}

void ReadAhead::WaitForWorkersAmong(MutexLock& lock, const Node& node, size_t end) {
  while (const Node* running = schedule_.RunningAmong(node, end)) {
    awaited_ = running;
    lock.Wait(read_);
  }
  awaited_ = nullptr;
}

void ReadAhead::PassOver(MutexLock& lock, Node& node, size_t end) {
  schedule_.Drop(node, end);
  WaitForWorkersAmong(lock, node, end);
  schedule_.Discard(node, end);
}

bool ReadAhead::Take(Node* node, std::string_view name, Taken& taken, struct statx& stx) {
  if (!node)
    return false;
  MutexLock lock(mutex_);
  const std::ptrdiff_t found = schedule_.Find(*node, name);
  if (found < 0)
    return false;
  const size_t index = static_cast<size_t>(found);
  PassOver(lock, *node, index);
  if (schedule_.Waiting(*node, index)) {
    // Not begun: the walk does it sooner itself.
    PassOver(lock, *node, index + 1);
    return false;
  }
  while (schedule_.Running(*node, index)) {
    awaited_ = schedule_.Child(*node, index);
    lock.Wait(read_);
  }
  awaited_ = nullptr;
  if (!schedule_.Readable(*node, index)) {
    PassOver(lock, *node, index + 1);
    return false;
  }
  schedule_.HandOver(*node, index, taken, stx);
  return true;
}

void ReadAhead::Forget(Node* node) {
  if (!node)
    return;
  MutexLock lock(mutex_);
  PassOver(lock, *node, schedule_.End(*node));
  schedule_.Forget(*node);
}

bool ReadAhead::GiveBack() {
  MutexLock lock(mutex_);
  const bool held = schedule_.Descriptors() > 0 || schedule_.RunningAnywhere();
  schedule_.SetWindow(0);
  schedule_.DropAll();
  while (const Node* running = schedule_.RunningAnywhere()) {
    awaited_ = running;
    lock.Wait(read_);
  }
  awaited_ = nullptr;
  schedule_.DiscardAll();
  return held;
}
