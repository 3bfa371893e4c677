// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/Walkers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>

#include "host/fs/search/DirectoryRecords.h"
#include "host/fs/search/ForkGeneration.h"
#include "host/fs/search/NodeReader.h"
#include "host/fs/search/OwnDescriptorTable.h"
#include "host/fs/search/ReadWaitProbe.h"
#include "host/fs/search/SubdirectoryBatch.h"
#include "host/fs/search/SubdirectoryOpen.h"

namespace {

// Nodes a worker claims and opens at once at most: one submission for their
// openings. Close to the walk's thread, fewer, so that it finds nodes after
// them free to read itself instead of waiting: one for each kAheadPerNode
// nodes read ahead of it. While reads wait, a batch's records are fetched
// side by side, so that a batch costs about one wait however many it holds:
// more at once then, a folder's whole family where it has no more than
// kBatchWhileReadsWait. On a cold tree of 111,110 folders, 10 in each, 16
// workers listed it in 880-1,170 ms so, and in 1,000-1,240 ms at 8 a batch.
constexpr size_t kBatch = 8;
constexpr size_t kBatchWhileReadsWait = SubdirectoryBatch::kMost;
constexpr long kAheadPerNode = 8;
// Directories a worker holds open at once as it reads depth first, at most.
// Each worker holds no more than its part of the workers' descriptors, the
// moment's one that sets its ring up and one reading on included: a worker
// that ran out would have to let go of a directory whose nodes are not all
// claimed, and the walk's thread could then reach them only by their path,
// which a rename meanwhile leads elsewhere.
constexpr size_t kMostFrames = 64;
constexpr size_t kDescriptorsBesideFrames = 2;

// The frames each of wanted workers may hold of a walk whose workers may hold
// descriptors in all. Never fails.
size_t FramesFor(size_t descriptors, size_t wanted) {
  const size_t part = descriptors / std::max<size_t>(wanted, 1);
  return std::clamp<size_t>(part > kDescriptorsBesideFrames ? part - kDescriptorsBesideFrames : 0,
                            1, kMostFrames);
}
// A worker's stack: it recurses nowhere. The sanitizers need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackBytes = 4 << 20;
#else
constexpr size_t kStackBytes = 256 << 10;
#endif
// Reads of a sample that must have waited for the sample to tell a wait.
constexpr long kWaitedReadsToTell = 8;

// A directory a worker reads below: its block, the next of its nodes to
// look at, and its descriptor.
struct Frame {
  WalkBlock* block = nullptr;  // a reference held
  uint32_t next = 0;
  int fd = -1;
  bool ownFd = false;  // the worker opened it (else it is the session's root)
};

// Opens the directory that node stands for, below the session's root (open
// as rootFd in the caller's table), and checks it is the one read. Returns
// the descriptor or -1.
int OpenNodeDirectory(WalkSession& session, int rootFd, const WalkNode& node) {
  const WalkNode* chain[PATH_MAX / 2];  // innermost first
  size_t depth = 0;
  for (const WalkNode* n = &node; n != session.RootNode(); n = n->parent->node) {
    if (!n || !n->parent || !n->statKnown || depth == std::size(chain))
      return -1;
    chain[depth++] = n;
  }
  return OpenStepsBelow(rootFd, session.RootDevice(), depth, [&](size_t i) {
    const WalkNode& step = *chain[depth - 1 - i];
    return PathStep{step.name, IdentityOf(step.stat)};
  });
}

}  // namespace

struct Walkers::Worker {
  Walkers* pool = nullptr;
  size_t index = 0;
  pthread_t thread{};
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(NodeReader::kRecordBytes);
  SubdirectoryBatch batch;
  Frame frames[kMostFrames];
  size_t mostFrames = kMostFrames;  // set as it takes a walk's work (FramesFor)
  // The worker's descriptor table (TakeOwnDescriptorTable), and the walk's
  // root in it while it works for the walk.
  OwnDescriptorTable table;
  int rootFd = -1;
  unsigned unreachable = 0;  // the serial of a walk whose root it could not take in
};

Walkers& Walkers::OfThisProcess() {
  // Only the walk's thread calls this. A forked child's pool from its parent
  // may be locked by a thread that does not exist there: it stays as it is,
  // reachable, and the child gets its own.
  static Walkers* pool = nullptr;
  static unsigned generation = 0;
  static std::vector<Walkers*> abandoned;
  if (!pool || generation != ForkGeneration()) {
    if (pool)
      abandoned.push_back(pool);
    pool = new Walkers;
    generation = ForkGeneration();
  }
  return *pool;
}

Walkers::Walkers() = default;

void Walkers::WorkFor(WalkSession* session) {
  WalkSession* old;
  {
    MutexLock lock(mutex_);
    old = session_;
    session_ = session;
    ++serial_;
    if (session)
      session->Hold();
  }
  if (old)
    old->Release();
}

size_t Walkers::Want(size_t workers) {
  MutexLock lock(mutex_);
  const bool more = workers > wanted_;
  wanted_ = workers;
  while (workers_.size() < wanted_ && StartWorker()) {
  }
  if (more)
    work_.notify_all();
  return std::min(wanted_, workers_.size());
}

void Walkers::WakeForOffers() {
  MutexLock lock(mutex_);
  if (resting_ > 0)
    work_.notify_all();
}

void Walkers::CountRead(std::chrono::microseconds waited) {
  if (waited.count() <= 0)
    return;
  waitedReads_.fetch_add(1, std::memory_order_relaxed);
  long shortest = shortestWaitUs_.load(std::memory_order_relaxed);
  const long us = static_cast<long>(waited.count());
  while ((shortest == 0 || us < shortest) &&
         !shortestWaitUs_.compare_exchange_weak(shortest, us, std::memory_order_relaxed)) {
  }
}

std::chrono::microseconds Walkers::TakeShortestWait() {
  const long waited = waitedReads_.exchange(0, std::memory_order_relaxed);
  const long shortest = shortestWaitUs_.exchange(0, std::memory_order_relaxed);
  return std::chrono::microseconds(waited >= kWaitedReadsToTell ? shortest : 0);
}

bool Walkers::StartWorker() {
  std::unique_ptr<Worker> worker;
  try {
    worker = std::make_unique<Worker>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  worker->pool = this;
  worker->index = workers_.size();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const int started = pthread_create(&worker->thread, &attributes, &Walkers::Start, worker.get());
  pthread_attr_destroy(&attributes);
  if (started != 0)
    return false;
  workers_.push_back(std::move(worker));
  return true;
}

void* Walkers::Start(void* worker) {
  Worker& w = *static_cast<Worker*>(worker);
  w.table = TakeOwnDescriptorTable();
  w.pool->Work(w);
  return nullptr;
}

void Walkers::Work(Worker& worker) {
  MutexLock lock(mutex_);
  for (;;) {
    while (!(worker.index < wanted_ && session_ && worker.unreachable != serial_ &&
             session_->HasOffers())) {
      ++resting_;
      const bool wanted = worker.index < wanted_;
      if (wanted)
        wantedResting_.fetch_add(1, std::memory_order_relaxed);
      lock.Wait(work_);
      if (wanted)
        wantedResting_.fetch_sub(1, std::memory_order_relaxed);
      --resting_;
    }
    WalkSession* session = session_;
    session->Hold();
    worker.mostFrames = FramesFor(session->WorkerDescriptors(), wanted_);
    const unsigned serial = serial_;
    lock.Unlock();
    if (!WorkOn(worker, *session))
      worker.unreachable = serial;
    // The walk's thread destroys it: a worker never frees heap memory.
    session->Release();
    lock.Lock();
  }
}

bool Walkers::WorkOn(Worker& worker, WalkSession& session) {
  // Setting the ring up takes one of the workers' descriptors for a moment.
  if (worker.batch.RingUntried() && session.TakeDescriptors(1)) {
    worker.batch.SetUpRing();
    session.ReleaseDescriptors(1);
  }
  bool reachable = true;
  {
    NodeReader reader(session, worker.batch, worker.buffer.get(), WalkMemory::Carver::kWorker);
    WalkSession::Offer offer;
    while (!session.Closed() && !session.GivingBack() && session.TakeOffer(offer)) {
      // The root in the worker's own table, taken in once there is work:
      // many workers woken for one offer mostly find none.
      if (worker.rootFd < 0) {
        worker.rootFd = worker.table.own ? TakeFromProcess(worker.table.processFd, session.RootFd())
                                         : session.RootFd();
      }
      if (worker.rootFd < 0) {
        Release(offer.block);
        reachable = false;
        break;
      }
      RunOffer(worker, reader, session, offer);
    }
  }
  if (worker.table.own && worker.rootFd >= 0)
    close(worker.rootFd);
  worker.rootFd = -1;
  // A resting worker holds no descriptor.
  worker.batch.CloseQueued();
  return reachable;
}

void Walkers::ReadOnOffered(Worker& worker, NodeReader& reader, WalkSession& session,
                            WalkBlock* block) {
  // A descriptor of its own, whose position no other thread moves.
  int fd = -1;
  if (session.RoomAhead() && session.TakeDescriptors(1)) {
    const WalkNode* node = block->node;
    fd = node == session.RootNode() ? openat(worker.rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : OpenNodeDirectory(session, worker.rootFd, *node);
    if (fd >= 0 &&
        (SeekRecords(fd, block->resume, worker.buffer.get(), NodeReader::kRecordBytes) != 0 ||
         !block->more.Claim())) {
      close(fd);
      fd = -1;
    }
    if (fd < 0)
      session.ReleaseDescriptors(1);
  }
  if (fd >= 0) {
    session.Claimed(1);
    reader.ReadOn(fd, block, false);
    worker.batch.Close(fd);
    worker.batch.CloseQueued();
    session.ReleaseDescriptors(1);
  }
  Release(block);
}

void Walkers::RunOffer(Worker& worker, NodeReader& reader, WalkSession& session,
                       WalkSession::Offer offer) {
  ReadWaitProbe probe;
  Frame* frames = worker.frames;
  size_t depth = 0;
  const auto push = [&](WalkBlock* block, int fd, bool ownFd) {
    frames[depth++] = Frame{block, 0, fd, ownFd};
  };
  const auto pop = [&] {
    Frame& f = frames[--depth];
    if (f.ownFd) {
      worker.batch.Close(f.fd);
      worker.batch.CloseQueued();
      session.ReleaseDescriptors(1);
    }
    f.block->openBy.fetch_sub(1, std::memory_order_release);
    Release(f.block);
  };
  if (offer.first == WalkSession::Offer::kReadOn) {
    ReadOnOffered(worker, reader, session, offer.block);
    return;
  }
  // An offered directory, opened before any of its nodes is claimed: a
  // worker that could not open it leaves them to the thread that could.
  const auto pushOffered = [&](const WalkSession::Offer& offered) {
    int fd = -1;
    const WalkNode* node = offered.block->node;
    if (node == session.RootNode()) {
      fd = worker.rootFd;
    } else if (session.TakeDescriptors(1)) {
      fd = OpenNodeDirectory(session, worker.rootFd, *node);
      if (fd < 0)
        session.ReleaseDescriptors(1);
    }
    if (fd < 0) {
      Release(offered.block);
      return false;
    }
    offered.block->openBy.fetch_add(1, std::memory_order_relaxed);
    push(offered.block, fd, node != session.RootNode());
    frames[depth - 1].next = offered.first;
    return true;
  };
  // Frames from nearFrom up lie below a near offer; kNotNear: none does.
  constexpr size_t kNotNear = SIZE_MAX;
  size_t nearFrom = offer.nearWalk ? 0 : kNotNear;
  if (!pushOffered(offer))
    return;
  const auto popAll = [&] {
    while (depth > 0)
      pop();
  };
  // The frame holding the directory whose node the walk's thread awaits,
  // with nodes left to claim; else depth.
  const auto frameOf = [&](const WalkBlock* awaited) {
    size_t at = 0;
    while (at < depth && !(frames[at].block == awaited && frames[at].next < awaited->childCount))
      ++at;
    return at;
  };
  bool memoryWanted = false;
  while (depth > 0) {
    if (session.Closed() || session.GivingBack()) {
      // What is queued first: once the last descriptor is back, the walk's
      // thread goes on, and finds them all.
      worker.batch.CloseQueued();
      popAll();
      return;
    }
    if (depth <= nearFrom)
      nearFrom = kNotNear;
    const bool near = depth > nearFrom;
    // Read below the top frame, or, with no room, for the walk's thread
    // where it waits for a directory only this worker holds open: it cannot
    // make room meanwhile.
    size_t at = depth - 1;
    const bool wait = memoryWanted || !(near ? session.RoomNearWalk() : session.RoomAhead());
    if (wait) {
      const WalkBlock* awaited = session.AwaitedParent();
      at = awaited ? frameOf(awaited) : depth;
      // Where what this worker holds lies far ahead of the walk, what the
      // walk's thread offered from where it reads comes first: on top of
      // the frames held, which stay open until their nodes are claimed.
      if (at == depth && !memoryWanted && !near && depth < worker.mostFrames &&
          session.TakeNearOffer(offer)) {
        const size_t below = depth;
        if (pushOffered(offer))
          nearFrom = below;
        continue;
      }
      if (at == depth) {
        session.WaitForRoom(awaited, !near && depth < worker.mostFrames);
        memoryWanted = false;
        continue;
      }
      // Only the walk's thread brings memory; it does while it waits here.
      if (memoryWanted) {
        session.WaitForMemory(awaited);
        memoryWanted = false;
        continue;
      }
    }
    Frame& f = frames[at];
    // Each node read may become a frame: no more than there is room for,
    // and where there is none, read without keeping any.
    const bool keep = depth < worker.mostFrames;
    const size_t mostAtOnce = session.FetchRecordsFirst() ? kBatchWhileReadsWait : kBatch;
    const size_t batch = std::min(
        std::clamp<size_t>(static_cast<size_t>(session.Ahead() / kAheadPerNode), 1, mostAtOnce),
        keep ? worker.mostFrames - depth : mostAtOnce);
    const size_t most = session.TakeDescriptorsUpTo(batch);
    if (most == 0) {
      if (wait)
        popAll();
      else
        pop();
      continue;
    }
    WalkNode* claimed[kBatchWhileReadsWait];
    size_t n = 0;
    while (f.next < f.block->childCount && n < most) {
      WalkNode& node = f.block->children[f.next++];
      if (node.Claim())
        claimed[n++] = &node;
    }
    session.ReleaseDescriptors(most - n);
    if (n == 0) {
      if (!wait)
        pop();
      continue;
    }
    session.Claimed(n);
    NodeReader::Outcome out[kBatchWhileReadsWait];
    probe.Start();
    // Read for the walk's thread too, the directories read stay open: their
    // nodes are then claimed before they are let go.
    reader.Read(f.fd, session.RootDevice(), claimed, n,
                keep ? NodeReader::Keep::kForWorker : NodeReader::Keep::kNone, out);
    CountRead(probe.Waited());
    size_t kept = 0;
    bool outOfMemory = false;
    bool outOfDescriptors = false;
    for (size_t i = n; i-- > 0;) {
      if (out[i].outOfMemory || out[i].outOfDescriptors) {
        outOfMemory = outOfMemory || out[i].outOfMemory;
        outOfDescriptors = outOfDescriptors || out[i].outOfDescriptors;
        f.next = std::min<uint32_t>(f.next, static_cast<uint32_t>(claimed[i] - f.block->children));
      }
    }
    // The first node on top: depth first, in the order the walk lists.
    // Where another worker rests, it may take part of what lies below.
    bool offered = false;
    for (size_t i = n; i-- > 0;) {
      if (out[i].fd >= 0) {
        push(claimed[i]->block, out[i].fd, true);
        ++kept;
        if (wantedResting_.load(std::memory_order_relaxed) > 0)
          offered = session.OfferNodes(claimed[i]->block, 0, false) || offered;
      }
    }
    if (offered)
      WakeForOffers();
    worker.batch.CloseQueued();
    session.ReleaseDescriptors(n - kept);
    // Out of descriptors, the walk's thread needs them more: let all go.
    // Out of memory, hold on: the nodes not yet claimed here could be
    // reached later only by their path.
    if (outOfDescriptors) {
      worker.batch.CloseQueued();
      popAll();
      return;
    }
    memoryWanted = outOfMemory;
  }
}
