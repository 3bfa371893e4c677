// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/ThreadSafety.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/WalkMemory.h"
#include "host/fs/search/WalkNode.h"

// What one walk shares between the walk's thread and the workers that read
// ahead of it: the walk's root, for the workers to open what they read below
// it; the memory of the blocks they hand over; the window, which bounds how
// far they read ahead; and the work offered to them.
//
// The walk's thread never waits for a worker here, except for a directory it
// lists (WaitFor); a worker that hangs in a read holds the session (and what
// it read) until the read returns, and no longer.
class WalkSession {
 public:
  // A run of nodes offered to workers: those of block from index first on,
  // or, where first is kReadOn, the records of block's directory after it.
  struct Offer {
    static constexpr uint32_t kReadOn = UINT32_MAX;
    WalkBlock* block = nullptr;  // holds a reference while offered
    uint32_t first = 0;
    // Offered by the walk's thread from where it lists, which it reaches
    // next: read even where the window is full (RoomNearWalk).
    bool nearWalk = false;
  };

  // The most offers kept; more are not made. The workers' own reading
  // ahead, depth first, covers what an offer would.
  static constexpr size_t kMostOffers = 1024;

  // A walk below the directory open as rootFd (which the session takes,
  // to close at its end), described by rootStat; workers may read ahead up
  // to window nodes and hold up to workerDescriptors descriptors. Throws
  // std::bad_alloc.
  WalkSession(int rootFd, const EntryStat& rootStat, size_t window, size_t workerDescriptors);
  // The walk's thread, once no reference is left.
  ~WalkSession();
  WalkSession(const WalkSession&) = delete;
  WalkSession& operator=(const WalkSession&) = delete;

  // The root, open for the session's life, and its node (no block of its
  // own: the blocks the walk's thread reads of the root name it).
  int RootFd() const { return rootFd_; }
  WalkNode* RootNode() { return &root_; }
  dev_t RootDevice() const { return root_.stat.device; }
  WalkMemory& Memory() { return memory_; }
  // Whether the root's file system marks the end of a directory read
  // (MarksReadEnd).
  bool EndMarked() const { return endMarked_; }
  // Whether another opening reads on cheaply where a read of a directory
  // stopped (OffsetsOutliveTheOpening); where not, whoever holds a
  // directory's descriptor reads it to its end.
  bool ReadOnElsewhere() const { return readOnElsewhere_; }

  // Whether readers have the kernel fetch a batch's records side by side
  // before they read them (SubdirectoryBatch::FetchRecords): while reads
  // wait, on a file system where a lookup fetches them. Never fails.
  bool FetchRecordsFirst() const {
    return lookupFetches_ && readsWait_.load(std::memory_order_relaxed);
  }
  // Whether reads wait now, as the walk's thread last saw. Never fails.
  void SetReadsWait(bool wait) { readsWait_.store(wait, std::memory_order_relaxed); }

  // --- references: the walk's thread's, and one per worker on it ---
  void Hold() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference. The last returns true; the walk's thread alone
  // destroys the session then, whose memory came from its heap, and closes
  // the root, if ReclaimDescriptors did not: a worker's own descriptor table
  // does not hold it. Never fails.
  bool Release() EXCLUDES(mutex_);
  // Whether no reference is left and whoever dropped the last is done with
  // the session: only then may the walk's thread destroy it. Never fails.
  bool Unreferenced() const { return released_.load(std::memory_order_acquire); }

  // --- the window ---
  // Whether a worker may claim another node now. Never fails.
  bool RoomAhead() const {
    return !closed_.load(std::memory_order_relaxed) &&
           ahead_.load(std::memory_order_relaxed) < window_;
  }
  // Whether a worker may claim another node below a near offer now: up to
  // twice the window. Workers deep in what the walk reaches only later fill
  // the window, and without this the walk's thread would read alone what
  // lies before it. Never fails.
  bool RoomNearWalk() const {
    return !closed_.load(std::memory_order_relaxed) &&
           ahead_.load(std::memory_order_relaxed) < 2 * window_;
  }
  // How many nodes are claimed ahead of the walk now. Never fails.
  long Ahead() const { return ahead_.load(std::memory_order_relaxed); }
  // A node was claimed: it counts until it is taken, dropped or unclaimed.
  void Claimed(size_t nodes) {
    ahead_.fetch_add(static_cast<long>(nodes), std::memory_order_relaxed);
  }
  // A claimed node ceased to count. Wakes workers waiting for room once half
  // the window is free. Never fails.
  void Settled() EXCLUDES(mutex_);

  // --- nodes, on the walk's thread ---
  // Drops node and what was read below it: nobody reads it any more, and
  // what was read is freed once no worker reads below it. Never fails.
  void DropNode(WalkNode& node);
  // Drops block's nodes from index first on and its next records, then the
  // reference held on block. Never fails.
  void DropBlock(WalkBlock* block, uint32_t first = 0);
  // Waits until node, claimed by a worker, is no longer claimed. Returns
  // whether the thread slept meanwhile, rather than spun. Never fails.
  bool WaitFor(const WalkNode& node);

  // --- a reader's side ---
  // Publishes node, claimed and read by the caller: returns false, having
  // freed what was read (its block) and settled the node, when the walk's
  // thread dropped it meanwhile. Never fails.
  bool Publish(WalkNode& node);
  // Gives node back unread, for a thread that cannot read it. Never fails.
  void Unclaim(WalkNode& node);

  // --- work for workers ---
  // Offers block's nodes from first on to workers, when there is room and
  // unless the walk ended. The walk's thread, which offers what it lists
  // next (nearWalk), or a worker when another is idle. Returns whether it
  // was offered. Never fails.
  bool OfferNodes(WalkBlock* block, uint32_t first, bool nearWalk) EXCLUDES(mutex_);
  // Takes the latest near offer of nodes into offer (its reference with
  // it), else the latest offer. Returns false when there is none. Never
  // fails.
  bool TakeOffer(Offer& offer) EXCLUDES(mutex_);
  // Takes the latest near offer of nodes (not of records) into offer.
  // Returns false when there is none. Never fails.
  bool TakeNearOffer(Offer& offer) EXCLUDES(mutex_);
  // Whether offers wait. Never fails.
  bool HasOffers() const EXCLUDES(mutex_);
  // Waits, as a worker that holds nothing claimed, until the window has
  // room, memory is there again, the walk's thread awaits a reader of a
  // directory other than checked (the last AwaitedParent the caller looked
  // for), a near offer waits for a caller that takesNearOffers, or the walk
  // ends. Never fails.
  void WaitForRoom(const WalkBlock* checked, bool takesNearOffers) EXCLUDES(mutex_);
  // Waits, as a worker that ran out of memory reading for the walk's thread
  // (which awaits checked), until that thread brings more, awaits another
  // directory or none, or the walk ends. Never fails.
  void WaitForMemory(const WalkBlock* checked) EXCLUDES(mutex_);
  // Whether a worker waits in WaitForMemory. Never fails.
  bool MemoryWanted() const { return waitingForMemory_.load(std::memory_order_relaxed) > 0; }
  // Wakes workers waiting for room, as when memory came back. Never fails.
  void WakeWaiting() EXCLUDES(mutex_);
  // The walk's thread waits for a node of parent, a directory that only a
  // worker holds open, or no longer (nullptr): that worker reads it even
  // without room, which the walk's thread cannot make meanwhile. Never fails.
  void AwaitReader(const WalkBlock* parent) EXCLUDES(mutex_);
  // The directory so awaited, or nullptr. Never fails.
  const WalkBlock* AwaitedParent() const { return awaited_.load(std::memory_order_acquire); }

  // --- descriptors the workers hold ---
  // The workers' share of descriptors for this walk. Never fails.
  size_t WorkerDescriptors() const { return static_cast<size_t>(workerDescriptors_); }
  // Takes count descriptors from the workers' share. Returns false when
  // there are not that many left, or the walk wants them back. Never fails.
  bool TakeDescriptors(size_t count);
  // Takes as many of count as are left. Returns how many. Never fails.
  size_t TakeDescriptorsUpTo(size_t count);
  // Returns count descriptors to the workers' share. Never fails.
  void ReleaseDescriptors(size_t count) EXCLUDES(mutex_);
  // Has the workers close what they hold and read no more for this walk,
  // and closes the root once the last of them has let go; waits until they
  // have, or until a worker stuck in a read would make the walk wait longer
  // than wait. The walk's thread, once no new worker can join
  // (Walkers::WorkFor null). Returns whether a descriptor was freed. Never
  // fails.
  bool ReclaimDescriptors(std::chrono::milliseconds wait) EXCLUDES(mutex_);
  // Whether workers are to give their descriptors back and stop.
  bool GivingBack() const { return givingBack_.load(std::memory_order_relaxed); }

  // --- the end ---
  // The walk ended: workers stop at their next step and let go of what
  // they hold. Drops every offer. The walk's thread. Never fails.
  void Close() EXCLUDES(mutex_);
  bool Closed() const { return closed_.load(std::memory_order_relaxed); }

 private:
  bool TakeNearOfferLocked(Offer& offer) REQUIRES(mutex_);

  std::atomic<int> refs_ = 1;
  std::atomic<bool> released_ = false;  // the last reference's Release is done
  int rootFd_;
  WalkNode root_;
  const bool endMarked_;
  const bool readOnElsewhere_;
  const bool lookupFetches_;
  std::atomic<bool> readsWait_ = false;
  WalkMemory memory_;

  const long window_;
  std::atomic<long> ahead_ = 0;
  std::atomic<long> descriptorsLeft_;
  const long workerDescriptors_;
  std::atomic<bool> givingBack_ = false;
  std::atomic<int> sleeping_ = 0;  // the walk's thread sleeps until a node is published
  std::atomic<int> waitingForMemory_ = 0;
  std::atomic<bool> closed_ = false;
  std::atomic<const WalkBlock*> awaited_ = nullptr;

  mutable Mutex mutex_;
  std::condition_variable room_;                  // workers wait here for room
  std::condition_variable returned_;              // the walk's thread waits here for descriptors
  std::vector<Offer> offers_ GUARDED_BY(mutex_);  // capacity reserved: never allocates
  size_t nearOffers_ GUARDED_BY(mutex_) = 0;      // of offers_, nearWalk ones of nodes
  int waitingForRoom_ GUARDED_BY(mutex_) = 0;
  unsigned wakeups_ GUARDED_BY(mutex_) = 0;  // each wake of those waiting for room
};
