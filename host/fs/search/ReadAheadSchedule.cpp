// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ReadAheadSchedule.h"

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "host/fs/search/DirectoryReader.h"

struct ReadAheadSchedule::Node {
  explicit Node(std::pmr::memory_resource* pool) : name(pool), children(pool) {}

  enum class State {
    kQueued,   // waits for a worker
    kRunning,  // a worker opens and reads it
    kRead,     // done; fd is -1 when it was refused or could not be opened
    kWalked,   // a directory the walk holds
  };
  State state = State::kWalked;
  int parentFd = -1;  // borrowed, see the class
  dev_t parentDevice = 0;
  std::pmr::string name;  // host form
  bool withHidden = false;
  bool ahead = false;    // found by a worker, not scheduled by the walk
  bool dropped = false;  // to be discarded: nothing starts or is scheduled below it
  bool held = false;     // counted in nodesHeld_

  int fd = -1;  // the node's own from Finish until handed over or released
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

bool IsSubdirectoryCandidate(const DirectoryRecord& record, bool withHidden) {
  if (record.type != DT_DIR && record.type != DT_UNKNOWN)
    return false;
  if (record.name == "." || record.name == "..")
    return false;
  return withHidden || record.name[0] != '.';
}

}  // namespace

ReadAheadSchedule::ReadAheadSchedule() = default;

ReadAheadSchedule::~ReadAheadSchedule() {
  for (const NodePtr& node : walked_) {
    node->cursor = 0;
    Discard(*node, node->children.size());
  }
}

void ReadAheadSchedule::NodeDeleter::operator()(Node* node) const {
  node->~Node();
  pool->deallocate(node, sizeof(Node), alignof(Node));
}

ReadAheadSchedule::NodePtr ReadAheadSchedule::NewNode() {
  void* memory = pool_.allocate(sizeof(Node), alignof(Node));
  return NodePtr(new (memory) Node(&pool_), NodeDeleter{&pool_});
}

ReadAheadSchedule::Node* ReadAheadSchedule::AddWalked(bool withHidden) {
  NodePtr node = NewNode();
  node->withHidden = withHidden;
  walked_.push_back(std::move(node));
  walked_.back()->owner = std::prev(walked_.end());
  return walked_.back().get();
}

bool ReadAheadSchedule::Scheduled(const Node& node) const {
  return node.scheduled;
}

size_t ReadAheadSchedule::Schedule(Node& node, int fd, dev_t device, std::string_view records) {
  // What the walk enters next goes before all that is scheduled already.
  return AddChildren(node, fd, device, records, queue_.begin());
}

size_t ReadAheadSchedule::AddChildren(Node& node, int fd, dev_t device, std::string_view records,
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
    if (nodesHeld_[ahead] >= room)
      return added;  // the rest when the walk descends here again
    node.children.reserve(node.children.size() + 1);
    NodePtr child = NewNode();
    child->state = Node::State::kQueued;
    child->parentFd = fd;
    child->parentDevice = device;
    child->name.assign(record.name);
    child->withHidden = node.withHidden;
    child->ahead = ahead;
    child->queued = queue_.insert(at, child.get());
    child->held = true;
    node.children.push_back(std::move(child));
    ++nodesHeld_[ahead];
    ++added;
  }
  node.scheduled = true;
  return added;
}

bool ReadAheadSchedule::StartNext(Job& job) {
  for (Node* node : queue_) {
    if (node->state != Node::State::kQueued)
      continue;
    job.name.assign(node->name);
    job.node = node;
    job.parentFd = node->parentFd;
    job.parentDevice = node->parentDevice;
    node->state = Node::State::kRunning;
    return true;
  }
  return false;
}

size_t ReadAheadSchedule::Finish(Node& node, const SubdirectoryRead& read,
                                 const char* buffer) noexcept {
  const std::pmr::list<Node*>::iterator at = node.queued;
  node.state = Node::State::kRead;
  node.fd = read.fd;
  if (node.fd >= 0)
    ++descriptors_;
  node.stx = read.stx;
  node.size = read.size;
  node.complete = read.complete;
  size_t added = 0;
  if (node.dropped) {
    Release(node);
  } else if (node.fd >= 0) {
    try {
      KeepRecords(node, buffer);
      // Its subdirectories come right where it stood: before its later
      // siblings.
      added = AddChildren(node, node.fd, makedev(node.stx.stx_dev_major, node.stx.stx_dev_minor),
                          std::string_view(node.records, node.size), at);
    } catch (const std::bad_alloc&) {
      // What is not kept the walk reads itself; what was queued stays.
      if (!node.records)
        Release(node);
      node.scheduled = true;
    }
  }
  queue_.erase(at);
  return added;
}

void ReadAheadSchedule::KeepRecords(Node& node, const char* buffer) {
  if (node.size == 0)
    return;
  node.records = static_cast<char*>(pool_.allocate(node.size, 1));
  std::memcpy(node.records, buffer, node.size);
}

std::ptrdiff_t ReadAheadSchedule::Find(const Node& node, std::string_view name) const {
  for (size_t i = node.cursor; i < node.children.size(); ++i) {
    if (node.children[i] && node.children[i]->name == name)
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

size_t ReadAheadSchedule::End(const Node& node) const {
  return node.children.size();
}

void ReadAheadSchedule::Drop(Node& node, size_t end) {
  for (size_t i = node.cursor; i < end; ++i) {
    if (node.children[i])
      DropBelow(*node.children[i]);
  }
}

void ReadAheadSchedule::DropBelow(Node& node) {
  node.dropped = true;
  if (node.state == Node::State::kQueued) {
    queue_.erase(node.queued);
    node.state = Node::State::kRead;
  }
  for (const NodePtr& child : node.children) {
    if (child)
      DropBelow(*child);
  }
}

const ReadAheadSchedule::Node* ReadAheadSchedule::RunningAmong(const Node& node, size_t end) const {
  for (size_t i = node.cursor; i < end; ++i) {
    const Node* child = node.children[i].get();
    if (!child)
      continue;
    if (child->state == Node::State::kRunning)
      return child;
    if (const Node* below = RunningAmong(*child, child->children.size()))
      return below;
  }
  return nullptr;
}

void ReadAheadSchedule::Discard(Node& node, size_t end) {
  for (size_t i = node.cursor; i < end; ++i) {
    if (!node.children[i])
      continue;
    DiscardBelow(*node.children[i]);
    node.children[i].reset();
  }
  node.cursor = std::max(node.cursor, end);
}

void ReadAheadSchedule::DiscardBelow(Node& node) {
  if (node.state == Node::State::kQueued)
    queue_.erase(node.queued);
  node.cursor = 0;
  Discard(node, node.children.size());
  Release(node);
}

void ReadAheadSchedule::Release(Node& node) {
  if (node.fd >= 0) {
    close(node.fd);
    --descriptors_;
  }
  node.fd = -1;
  if (node.records)
    pool_.deallocate(node.records, node.size, 1);
  node.records = nullptr;
  if (node.held)
    --nodesHeld_[node.ahead];
  node.held = false;
}

bool ReadAheadSchedule::Waiting(const Node& node, size_t index) const {
  return node.children[index]->state == Node::State::kQueued;
}

bool ReadAheadSchedule::Running(const Node& node, size_t index) const {
  return node.children[index]->state == Node::State::kRunning;
}

bool ReadAheadSchedule::Readable(const Node& node, size_t index) const {
  const Node& child = *node.children[index];
  return child.state == Node::State::kRead && child.fd >= 0;
}

void ReadAheadSchedule::HandOver(Node& node, size_t index, Taken& taken, struct statx& stx) {
  Node& child = *node.children[index];
  taken.records = DirectoryReader::BufferFor(child.size);
  walked_.emplace_back(nullptr, NodeDeleter{&pool_});
  if (child.size > 0)
    std::memcpy(taken.records.get(), child.records, child.size);
  taken.fd = child.fd;
  taken.size = child.size;
  taken.complete = child.complete;
  taken.node = &child;
  stx = child.stx;
  child.fd = -1;  // the walk's now
  --descriptors_;
  Release(child);
  child.state = Node::State::kWalked;
  walked_.back() = std::move(node.children[index]);
  child.owner = std::prev(walked_.end());
  node.cursor = index + 1;
}

void ReadAheadSchedule::Forget(Node& node) {
  node.cursor = 0;
  Discard(node, node.children.size());
  walked_.erase(node.owner);
}

const ReadAheadSchedule::Node* ReadAheadSchedule::Child(const Node& node, size_t index) const {
  return node.children[index].get();
}

void ReadAheadSchedule::DropAll() {
  for (const NodePtr& node : walked_)
    Drop(*node, node->children.size());
}

const ReadAheadSchedule::Node* ReadAheadSchedule::RunningAnywhere() const {
  for (const NodePtr& node : walked_) {
    if (const Node* running = RunningAmong(*node, node->children.size()))
      return running;
  }
  return nullptr;
}

size_t ReadAheadSchedule::DiscardAll() {
  const size_t before = descriptors_;
  for (const NodePtr& node : walked_)
    Discard(*node, node->children.size());
  return before - descriptors_;
}
