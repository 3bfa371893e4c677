// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/WalkSession.h"

#include <algorithm>
#include <chrono>

#include "host/fs/search/DirectoryRecords.h"

namespace {

// The walk's memory at most, in chunks: far more than the window needs, a
// bound only where something goes wrong.
constexpr size_t kMostChunks = 1024;

// A read from the page cache takes some microseconds: so long the walk's
// thread spins before it sleeps until a worker's read is done.
constexpr int kSpins = 4000;

}  // namespace

WalkSession::WalkSession(int rootFd, const EntryStat& rootStat, size_t window,
                         size_t workerDescriptors)
    : rootFd_(rootFd),
      endMarked_(MarksReadEnd(rootFd)),
      readOnElsewhere_(OffsetsOutliveTheOpening(rootFd)),
      lookupFetches_(LookupFetchesRecords(rootFd)),
      memory_(kMostChunks),
      window_(static_cast<long>(window)),
      descriptorsLeft_(static_cast<long>(workerDescriptors)),
      workerDescriptors_(static_cast<long>(workerDescriptors)) {
  root_.stat = rootStat;
  root_.statKnown = true;
  root_.state.store(WalkNode::kDone, std::memory_order_relaxed);
  MutexLock lock(mutex_);
  offers_.reserve(kMostOffers);
}

WalkSession::~WalkSession() {
  if (rootFd_ >= 0)
    close(rootFd_);
}

bool WalkSession::Release() {
  int before;
  {
    // Under the lock, so that the walk's thread, which may wait for the last
    // worker to go and then destroy the session, wakes only once this thread
    // is done with it.
    MutexLock lock(mutex_);
    before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 2 && GivingBack())
      returned_.notify_all();
  }
  if (before != 1)
    return false;
  // The last touch: from here on the walk's thread may destroy the session.
  released_.store(true, std::memory_order_release);
  return true;
}

void WalkSession::Settled() {
  const long before = ahead_.fetch_sub(1, std::memory_order_relaxed);
  if (before == window_ / 2 + 1)
    WakeWaiting();
}

void WalkSession::WakeWaiting() {
  MutexLock lock(mutex_);
  ++wakeups_;
  if (waitingForRoom_ > 0)
    room_.notify_all();
}

void WalkSession::AwaitReader(const WalkBlock* parent) {
  MutexLock lock(mutex_);
  awaited_.store(parent, std::memory_order_release);
  if (waitingForRoom_ > 0)
    room_.notify_all();
}

void WalkSession::DropNode(WalkNode& node) {
  // Iterative, however deep a worker read below the node. Blocks are let go
  // of only after every node in them has been dropped.
  std::vector<WalkNode*> pending{&node};
  std::vector<WalkBlock*> blocks;
  while (!pending.empty()) {
    WalkNode* n = pending.back();
    pending.pop_back();
    uint8_t state = n->state.load(std::memory_order_acquire);
    // A claimed node is settled by its reader, who finds it dropped.
    while ((state == WalkNode::kUnclaimed || state == WalkNode::kClaimed) &&
           !n->state.compare_exchange_weak(state, WalkNode::kDropped, std::memory_order_acq_rel)) {
    }
    if (state != WalkNode::kDone)
      continue;
    n->state.store(WalkNode::kDropped, std::memory_order_relaxed);
    Settled();
    if (WalkBlock* block = n->block) {
      for (uint32_t i = 0; i < block->childCount; ++i)
        pending.push_back(&block->children[i]);
      pending.push_back(&block->more);
      blocks.push_back(block);
    }
  }
  for (WalkBlock* block : blocks)
    ::Release(block);
}

void WalkSession::DropBlock(WalkBlock* block, uint32_t first) {
  for (uint32_t i = first; i < block->childCount; ++i)
    DropNode(block->children[i]);
  DropNode(block->more);
  ::Release(block);
}

bool WalkSession::WaitFor(const WalkNode& node) {
  for (int i = 0; i < kSpins; ++i) {
    if (node.Seen() != WalkNode::kClaimed)
      return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Publish reads the count after its store, this thread the state after
  // counting itself: one of the two sees the other.
  sleeping_.fetch_add(1, std::memory_order_seq_cst);
  while (node.state.load(std::memory_order_seq_cst) == WalkNode::kClaimed)
    node.state.wait(WalkNode::kClaimed, std::memory_order_acquire);
  sleeping_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

bool WalkSession::Publish(WalkNode& node) {
  uint8_t expected = WalkNode::kClaimed;
  if (node.state.compare_exchange_strong(expected, WalkNode::kDone, std::memory_order_seq_cst)) {
    if (sleeping_.load(std::memory_order_seq_cst) > 0)
      node.state.notify_all();
    return true;
  }
  if (node.block)
    ::Release(node.block);
  node.block = nullptr;
  Settled();
  return false;
}

void WalkSession::Unclaim(WalkNode& node) {
  uint8_t expected = WalkNode::kClaimed;
  if (node.state.compare_exchange_strong(expected, WalkNode::kUnclaimed,
                                         std::memory_order_seq_cst) &&
      sleeping_.load(std::memory_order_seq_cst) > 0) {
    node.state.notify_all();
  }
  Settled();
}

bool WalkSession::OfferNodes(WalkBlock* block, uint32_t first, bool nearWalk) {
  MutexLock lock(mutex_);
  if (Closed() || GivingBack() || offers_.size() == offers_.capacity())
    return false;
  Retain(block);
  offers_.push_back({block, first, nearWalk});
  if (nearWalk && first != Offer::kReadOn) {
    ++nearOffers_;
    if (waitingForRoom_ > 0)
      room_.notify_all();
  }
  return true;
}

namespace {

// Whether offer leads to a node not yet claimed, moving its first there.
bool LeadsToUnclaimed(WalkSession::Offer& offer) {
  if (offer.first == WalkSession::Offer::kReadOn)
    return offer.block->more.Seen() == WalkNode::kUnclaimed;
  for (uint32_t i = offer.first; i < offer.block->childCount; ++i) {
    if (offer.block->children[i].Seen() == WalkNode::kUnclaimed) {
      offer.first = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool WalkSession::TakeOffer(Offer& offer) {
  MutexLock lock(mutex_);
  if (TakeNearOfferLocked(offer))
    return true;
  while (!offers_.empty()) {
    offer = offers_.back();
    offers_.pop_back();
    if (offer.nearWalk && offer.first != Offer::kReadOn)
      --nearOffers_;
    if (LeadsToUnclaimed(offer))
      return true;
    ::Release(offer.block);
  }
  return false;
}

bool WalkSession::TakeNearOffer(Offer& offer) {
  MutexLock lock(mutex_);
  return TakeNearOfferLocked(offer);
}

bool WalkSession::TakeNearOfferLocked(Offer& offer) {
  for (size_t i = offers_.size(); nearOffers_ > 0 && i-- > 0;) {
    if (!offers_[i].nearWalk || offers_[i].first == Offer::kReadOn)
      continue;
    offer = offers_[i];
    offers_.erase(offers_.begin() + static_cast<std::ptrdiff_t>(i));
    --nearOffers_;
    if (LeadsToUnclaimed(offer))
      return true;
    ::Release(offer.block);
  }
  return false;
}

bool WalkSession::HasOffers() const {
  MutexLock lock(mutex_);
  return !offers_.empty();
}

void WalkSession::WaitForRoom(const WalkBlock* checked, bool takesNearOffers) {
  MutexLock lock(mutex_);
  const unsigned since = wakeups_;
  ++waitingForRoom_;
  const auto awaitedElsewhere = [&] {
    const WalkBlock* awaited = AwaitedParent();
    return awaited && awaited != checked;
  };
  while (!Closed() && !GivingBack() && !awaitedElsewhere() && !(wakeups_ != since && RoomAhead()) &&
         !(takesNearOffers && nearOffers_ > 0))
    lock.Wait(room_);
  --waitingForRoom_;
}

void WalkSession::WaitForMemory(const WalkBlock* checked) {
  MutexLock lock(mutex_);
  const unsigned since = wakeups_;
  ++waitingForRoom_;
  waitingForMemory_.fetch_add(1, std::memory_order_relaxed);
  while (!Closed() && !GivingBack() && AwaitedParent() == checked && wakeups_ == since)
    lock.Wait(room_);
  waitingForMemory_.fetch_sub(1, std::memory_order_relaxed);
  --waitingForRoom_;
}

bool WalkSession::TakeDescriptors(size_t count) {
  if (GivingBack())
    return false;
  const long n = static_cast<long>(count);
  if (descriptorsLeft_.fetch_sub(n, std::memory_order_relaxed) >= n)
    return true;
  ReleaseDescriptors(count);
  return false;
}

size_t WalkSession::TakeDescriptorsUpTo(size_t count) {
  if (GivingBack())
    return 0;
  long left = descriptorsLeft_.load(std::memory_order_relaxed);
  long take;
  do {
    take = std::min(left, static_cast<long>(count));
    if (take <= 0)
      return 0;
  } while (!descriptorsLeft_.compare_exchange_weak(left, left - take, std::memory_order_relaxed));
  return static_cast<size_t>(take);
}

void WalkSession::ReleaseDescriptors(size_t count) {
  const long n = static_cast<long>(count);
  if (descriptorsLeft_.fetch_add(n, std::memory_order_relaxed) + n == workerDescriptors_ &&
      GivingBack()) {
    MutexLock lock(mutex_);
    returned_.notify_all();
  }
}

bool WalkSession::ReclaimDescriptors(std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  const bool held = descriptorsLeft_.load(std::memory_order_relaxed) < workerDescriptors_;
  givingBack_.store(true, std::memory_order_relaxed);
  room_.notify_all();
  // Until every worker has let go of the session, the walk's thread holding
  // the one reference left.
  const auto until = std::chrono::steady_clock::now() + wait;
  while (refs_.load(std::memory_order_acquire) > 1 && std::chrono::steady_clock::now() < until)
    lock.WaitUntil(returned_, until);
  if (refs_.load(std::memory_order_acquire) > 1 || rootFd_ < 0)
    return held;
  close(rootFd_);
  rootFd_ = -1;
  return true;
}

void WalkSession::Close() {
  closed_.store(true, std::memory_order_relaxed);
  MutexLock lock(mutex_);
  for (const Offer& offer : offers_)
    ::Release(offer.block);
  offers_.clear();
  nearOffers_ = 0;
  room_.notify_all();
}
