// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/DirectoryPrefetch.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "host/fs/DirectoryReader.h"
#include "host/fs/DiskReadProbe.h"

struct DirectoryPrefetch::Node {
  explicit Node(std::pmr::memory_resource* pool) : name(pool), children(pool) {}

  enum class State {
    kQueued,   // waits for a worker
    kRunning,  // a worker opens and reads it
    kRead,     // done; fd is -1 when it could not be opened
    kWalked,   // a directory the walk holds
  };
  State state = State::kWalked;
  int parentFd = -1;      // what a worker opens it below
  std::pmr::string name;  // host form
  bool withHidden = false;
  bool ahead = false;      // found by a worker, not scheduled by the walk
  bool forgotten = false;  // discarded while running: nothing is scheduled below it
  bool released = false;   // its descriptor and records are gone or taken

  int fd = -1;
  struct statx stx {};
  char* records = nullptr;  // from the pool
  size_t size = 0;
  bool complete = false;

  // Its scheduled subdirectories in the order read; those taken or passed over
  // are null.
  std::pmr::vector<NodePtr> children;
  size_t cursor = 0;  // the first child not yet taken or passed over
  bool scheduled = false;
  std::pmr::list<Node*>::iterator queued;   // while queued or running
  std::pmr::list<NodePtr>::iterator owner;  // while walked
};

namespace {

// Room left for one more record of the largest kind in a batch.
constexpr size_t kLargestRecord = 512;
// Reads from memory in a row after which the workers rest again.
constexpr int kCachedReadsToRest = 256;
// The walk's reads from the disk, among a run of its reads, that engage the
// workers: a cold tree sends nearly every read there, a cached tree with some
// blocks evicted only a few.
constexpr int kWalkReadsCounted = 128;
constexpr int kWalkDiskReadsToEngage = 8;

// Whether stx, of a directory opened below parentFd, is the root of a mount
// (where the kernel cannot say, on a device other than its parent's). The walk
// never enters one, so no worker reads it: another file system may be slow,
// or hang.
bool IsMountRoot(const struct statx& stx, int parentFd) {
  if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct statx parent {};
  return statx(parentFd, "", AT_EMPTY_PATH, 0, &parent) != 0 ||
         parent.stx_dev_major != stx.stx_dev_major || parent.stx_dev_minor != stx.stx_dev_minor;
}

bool IsSubdirectoryCandidate(const DirectoryRecord& record, bool withHidden) {
  if (record.type != DT_DIR && record.type != DT_UNKNOWN)
    return false;
  if (record.name == "." || record.name == "..")
    return false;
  return withHidden || record.name[0] != '.';
}

}  // namespace

DirectoryPrefetch::DirectoryPrefetch() = default;

void DirectoryPrefetch::NodeDeleter::operator()(Node* node) const {
  node->~Node();
  pool->deallocate(node, sizeof(Node), alignof(Node));
}

DirectoryPrefetch::NodePtr DirectoryPrefetch::NewNode() {
  void* memory = pool_.allocate(sizeof(Node), alignof(Node));
  return NodePtr(new (memory) Node(&pool_), NodeDeleter{&pool_});
}

DirectoryPrefetch::~DirectoryPrefetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (workersPid_ != getpid())
    return;
  for (std::thread& worker : workers_)
    worker.join();
}

void DirectoryPrefetch::SetWindow(size_t directories) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = directories;
}

void DirectoryPrefetch::CountWalkRead(bool fromDisk) {
  if (++walkReads_ > kWalkReadsCounted) {
    walkReads_ = 1;
    walkDiskReads_ = 0;
  }
  if (fromDisk && ++walkDiskReads_ >= kWalkDiskReadsToEngage)
    Engage();
}

void DirectoryPrefetch::Engage() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (engaged_ || window_ == 0 || !StartWorkers())
    return;
  engaged_ = true;
  cachedReads_ = 0;
  queued_.notify_all();
}

bool DirectoryPrefetch::StartWorkers() {
  if (workersPid_ == getpid())
    return !workers_.empty();
  // Threads do not survive a fork: a child starts its own, and the parent's
  // records of those it no longer has are let go unjoined.
  if (!workers_.empty())
    new std::vector<std::thread>(std::move(workers_));
  workers_.clear();
  workersPid_ = getpid();
  try {
    for (int i = 0; i < kWorkers; ++i)
      workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Out of threads: those started do the work, or the walk alone does.
  }
  return !workers_.empty();
}

DirectoryPrefetch::Node* DirectoryPrefetch::Schedule(Node* node, int fd, std::string_view records,
                                                     bool withHidden) {
  // While the workers rest, as they do on every cached walk, the walk does
  // not take the lock for each directory it enters. Only the walk engages
  // them, so it never misses that they were; a worker's resting meanwhile is
  // seen under the lock.
  if (!engaged_.load(std::memory_order_relaxed))
    return node;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!engaged_)
    return node;
  if (!node) {
    roots_.push_back(NewNode());
    node = roots_.back().get();
    node->owner = std::prev(roots_.end());
    node->withHidden = withHidden;
  }
  if (node->scheduled)
    return node;
  // What the walk enters next goes before all that is scheduled already.
  WakeWorkers(AddChildren(*node, fd, records, queue_.begin()));
  return node;
}

size_t DirectoryPrefetch::AddChildren(Node& node, int fd, std::string_view records,
                                      std::pmr::list<Node*>::iterator at) {
  // Half the window is kept for what the walk schedules, its very next steps,
  // so that workers running far ahead never crowd those out.
  const bool ahead = node.state != Node::State::kWalked;  // a worker's find
  const size_t room = ahead ? window_ / 2 : window_ - window_ / 2;
  // Those scheduled before, when the window was short, are not scheduled again.
  const size_t known = node.children.size();
  const auto isKnown = [&](std::string_view name) {
    for (size_t i = node.cursor; i < known; ++i) {
      if (node.children[i] && node.children[i]->name == name)
        return true;
    }
    return false;
  };
  size_t added = 0;
  DirectoryRecord record;
  while (TakeRecord(records, record)) {
    if (!IsSubdirectoryCandidate(record, node.withHidden) || isKnown(record.name))
      continue;
    if (held_[ahead] >= room)
      return added;  // the rest when the walk descends here again
    NodePtr child = NewNode();
    child->state = Node::State::kQueued;
    child->parentFd = fd;
    child->name.assign(record.name);
    child->withHidden = node.withHidden;
    child->ahead = ahead;
    // Its place first: out of memory, nothing is left queued that no node owns.
    node.children.emplace_back();
    child->queued = queue_.insert(at, child.get());
    node.children.back() = std::move(child);
    ++held_[ahead];
    ++added;
  }
  node.scheduled = true;
  return added;
}

void DirectoryPrefetch::Work() {
  // One buffer per worker for the records read; each directory keeps a copy
  // of the size it needs.
  std::unique_ptr<char[]> buffer;
  try {
    buffer = std::make_unique_for_overwrite<char[]>(kRecordBytes);
  } catch (const std::bad_alloc&) {
    return;  // out of memory: the others, or the walk alone, do the work
  }
  DiskReadProbe probe;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Node* next = nullptr;
    ++idle_;
    queued_.wait(lock, [&] {
      if (stopping_)
        return true;
      if (!engaged_)
        return false;
      for (Node* n : queue_) {
        if (n->state == Node::State::kQueued) {
          next = n;
          return true;
        }
      }
      return false;
    });
    --idle_;
    if (stopping_)
      return;
    next->state = Node::State::kRunning;
    lock.unlock();
    probe.Start();
    Read(*next, buffer.get());
    const bool fromDisk = probe.WentToDisk();
    lock.lock();
    next->state = Node::State::kRead;
    // From memory, a read costs processor time that more threads than cores
    // only take from the walk; so the workers rest once reads stop going to
    // the disk.
    cachedReads_ = fromDisk ? 0 : cachedReads_ + 1;
    if (cachedReads_ >= kCachedReadsToRest)
      engaged_ = false;
    if (next->forgotten) {
      Release(*next);
    } else if (next->fd >= 0) {
      try {
        KeepRecords(*next, buffer.get());
        // Its subdirectories come right where it stood: before its later siblings.
        WakeWorkers(AddChildren(*next, next->fd, std::string_view(next->records, next->size),
                                next->queued));
      } catch (const std::bad_alloc&) {
        // Out of memory: the walk reads it itself. What was queued below it
        // is still queued under the lock, so discarding it waits for nobody.
        Discard(lock, *next);
        Release(*next);
      }
    }
    queue_.erase(next->queued);
    if (awaited_ == next)
      read_.notify_one();
  }
}

void DirectoryPrefetch::WakeWorkers(size_t jobs) {
  for (size_t i = 0; i < std::min(jobs, idle_); ++i)
    queued_.notify_one();
}

void DirectoryPrefetch::WaitWhileRunning(std::unique_lock<std::mutex>& lock, const Node& node) {
  awaited_ = &node;
  read_.wait(lock, [&] { return node.state != Node::State::kRunning; });
  awaited_ = nullptr;
}

void DirectoryPrefetch::Release(Node& node) {
  if (node.released)
    return;
  if (node.fd >= 0)
    close(node.fd);
  node.fd = -1;
  if (node.records)
    pool_.deallocate(node.records, node.size, 1);
  node.records = nullptr;
  node.released = true;
  --held_[node.ahead];
}

void DirectoryPrefetch::Read(Node& node, char* buffer) {
  const int fd =
      openat(node.parentFd, node.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  if (statx(fd, "", AT_EMPTY_PATH, kStatxFields, &node.stx) != 0 ||
      IsMountRoot(node.stx, node.parentFd)) {
    close(fd);
    return;
  }
  size_t size = 0;
  bool complete = false;
  while (kRecordBytes - size >= kLargestRecord) {
    const ssize_t n = getdents64(fd, buffer + size, kRecordBytes - size);
    if (n <= 0) {
      // At the end; a failed read is left to the walk, which reads on and
      // meets the error itself.
      complete = n == 0;
      break;
    }
    size += static_cast<size_t>(n);
  }
  node.size = size;
  node.complete = complete;
  node.fd = fd;
}

void DirectoryPrefetch::KeepRecords(Node& node, const char* buffer) {
  if (node.size == 0)
    return;
  node.records = static_cast<char*>(pool_.allocate(node.size, 1));
  std::memcpy(node.records, buffer, node.size);
}

bool DirectoryPrefetch::Take(Node* node, std::string_view name, Taken& taken, struct statx& stx) {
  if (!node)
    return false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t i = node->cursor; i < node->children.size(); ++i) {
    Node* child = node->children[i].get();
    if (!child || child->name != name)
      continue;
    for (size_t passed = node->cursor; passed < i; ++passed)
      DiscardChild(lock, *node, passed);
    node->cursor = i + 1;
    if (child->state == Node::State::kQueued) {
      // Not begun: the walk does it sooner itself.
      DiscardChild(lock, *node, i);
      return false;
    }
    WaitWhileRunning(lock, *child);
    if (child->fd < 0) {
      DiscardChild(lock, *node, i);
      return false;
    }
    taken.fd = child->fd;
    stx = child->stx;
    taken.records = DirectoryReader::BufferFor(child->size);
    if (child->size > 0)
      std::memcpy(taken.records.get(), child->records, child->size);
    taken.size = child->size;
    taken.complete = child->complete;
    taken.node = child;
    child->fd = -1;
    Release(*child);
    child->state = Node::State::kWalked;
    roots_.push_back(std::move(node->children[i]));
    child->owner = std::prev(roots_.end());
    return true;
  }
  return false;
}

void DirectoryPrefetch::Forget(Node* node) {
  if (!node)
    return;
  std::unique_lock<std::mutex> lock(mutex_);
  Discard(lock, *node);
  roots_.erase(node->owner);
}

bool DirectoryPrefetch::GiveBackDescriptors() {
  std::unique_lock<std::mutex> lock(mutex_);
  window_ = 0;
  const size_t held = held_[0] + held_[1];
  for (const NodePtr& root : roots_)
    Discard(lock, *root);
  return held_[0] + held_[1] < held;
}

void DirectoryPrefetch::Discard(std::unique_lock<std::mutex>& lock, Node& node) {
  for (size_t i = 0; i < node.children.size(); ++i)
    DiscardChild(lock, node, i);
  node.children.clear();
}

void DirectoryPrefetch::DiscardChild(std::unique_lock<std::mutex>& lock, Node& parent,
                                     size_t index) {
  Node* child = parent.children[index].get();
  if (!child)
    return;
  if (child->state == Node::State::kQueued) {
    queue_.erase(child->queued);
  } else if (child->state == Node::State::kRunning) {
    // Its worker opens below parent's descriptor, which is closed next.
    child->forgotten = true;
    WaitWhileRunning(lock, *child);
  }
  Discard(lock, *child);
  Release(*child);
  parent.children[index].reset();
}
