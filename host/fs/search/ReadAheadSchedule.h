// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <list>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>

#include "host/fs/search/SubdirectoryRead.h"

// What the read-ahead plans and holds, as plain data: the directories a walk
// holds, the subdirectories scheduled below them in the order a depth-first
// walk takes (a directory's subdirectories before its later siblings), and
// what workers read of them. No threads and no lock here: its one owner
// (ReadAhead) calls it under its lock, and a worker reads a subdirectory
// outside the lock from a Job copied out of it.
//
// Descriptors: a node's own (fd) is the node's from Finish until HandOver
// gives it to the walk or the node is discarded. A node's parentFd is
// borrowed from the walk's search of that directory or from the node above,
// and must stay open while a worker may use it: until the nodes below were
// discarded, which needs no worker on any of them (RunningAmong says).
//
// What it holds lives in a pool of its own: allocated in the workers' threads
// and freed in the walk's, it would otherwise be scattered through the heap
// the walk's results grow in, which then holds on to megabytes more.
class ReadAheadSchedule {
 public:
  struct Node;

  // A subdirectory a worker is to read, copied out of its node.
  struct Job {
    Node* node = nullptr;
    int parentFd = -1;  // borrowed, see above
    dev_t parentDevice = 0;
    std::string name;  // host form
  };

  // A subdirectory read ahead, handed over to the walk.
  struct Taken {
    int fd = -1;                      // the subdirectory's descriptor, now the caller's to close
    std::unique_ptr<char[]> records;  // its first entries as getdents64 gave them, in a buffer
                                      // from DirectoryReader::BufferFor
    size_t size = 0;
    bool complete = false;  // records hold every entry
    Node* node = nullptr;   // the subdirectory's node; Forget it before closing fd
  };

  ReadAheadSchedule();
  // Closes every descriptor the nodes own. No worker may be on any.
  ~ReadAheadSchedule();
  ReadAheadSchedule(const ReadAheadSchedule&) = delete;
  ReadAheadSchedule& operator=(const ReadAheadSchedule&) = delete;

  // How many subdirectories may be held at once (queued, running or read and
  // not taken): half for those the walk schedules, half for those found below
  // them; 0 schedules nothing. Takes effect for what is scheduled next.
  void SetWindow(size_t subdirectories) { window_ = subdirectories; }
  size_t Window() const { return window_; }

  // A node for a directory the walk holds, names starting with '.' read ahead
  // below it only when withHidden. Throws std::bad_alloc.
  Node* AddWalked(bool withHidden);
  // Whether node's subdirectories were all scheduled.
  bool Scheduled(const Node& node) const;
  // Schedules the subdirectories named in records (getdents64 bytes) of
  // node's directory, open as fd on device, before everything scheduled so
  // far, up to the window; those scheduled before are passed over. Returns how
  // many were queued. Throws std::bad_alloc (what was queued stays).
  size_t Schedule(Node& node, int fd, dev_t device, std::string_view records);

  // The first queued subdirectory in the walk's order, now running, as a job
  // for a worker; false when none waits. Throws std::bad_alloc (nothing
  // changed then).
  bool StartNext(Job& job);
  // Keeps what a worker read of job's node (read.fd now the node's; records in
  // buffer) and queues the subdirectories found in it right where it stood,
  // unless the node is dropped or the read was refused. Where memory runs
  // out, less is kept: the walk reads the rest itself. Returns how many were
  // queued. Never fails.
  size_t Finish(Node& node, const SubdirectoryRead& read, const char* buffer) noexcept;

  // The index among node's subdirectories still to come of the one named
  // name; -1 when it is not scheduled.
  std::ptrdiff_t Find(const Node& node, std::string_view name) const;
  // Drops node's subdirectories from the cursor up to before end (and all
  // below them): none starts any more and nothing is scheduled below them.
  // Wait for RunningAmong to say none runs, then Discard them. Never fails.
  void Drop(Node& node, size_t end);
  // A running node among node's subdirectories from the cursor up to before
  // end, or below them; null when a worker is on none.
  const Node* RunningAmong(const Node& node, size_t end) const;
  // Discards node's subdirectories from the cursor up to before end, closing
  // their descriptors and moving the cursor to end. No worker may be on any:
  // Drop them and wait first. Never fails.
  void Discard(Node& node, size_t end);
  // How many subdirectories node has scheduled, taken and passed over ones
  // included.
  size_t End(const Node& node) const;

  // Whether node's subdirectory index (found) waits for a worker.
  bool Waiting(const Node& node, size_t index) const;
  // Whether a worker is on node's subdirectory index (found).
  bool Running(const Node& node, size_t index) const;
  // Whether node's subdirectory index (found, not running) was read and can
  // be handed over.
  bool Readable(const Node& node, size_t index) const;
  // Hands node's subdirectory index, read (Readable), over to the walk, which
  // holds it from now on as a node of its own. Throws std::bad_alloc (nothing
  // changed then).
  void HandOver(Node& node, size_t index, Taken& taken, struct statx& stx);

  // The subdirectory index of node (found).
  const Node* Child(const Node& node, size_t index) const;

  // Descriptors of subdirectories read and not handed over.
  size_t Descriptors() const { return descriptors_; }
  // Drops every subdirectory below every directory the walk holds. Never
  // fails.
  void DropAll();
  // A running node anywhere; null when a worker is on none.
  const Node* RunningAnywhere() const;
  // Discards every subdirectory below every directory the walk holds; no
  // worker may be on any. Returns how many descriptors were closed. Never
  // fails.
  size_t DiscardAll();

  // Forgets node, a directory the walk held, with all below it; Drop and
  // Discard its subdirectories first. Never fails.
  void Forget(Node& node);

 private:
  struct NodeDeleter {
    std::pmr::memory_resource* pool;
    void operator()(Node* node) const;
  };
  using NodePtr = std::unique_ptr<Node, NodeDeleter>;

  NodePtr NewNode();
  size_t AddChildren(Node& node, int fd, dev_t device, std::string_view records,
                     std::pmr::list<Node*>::iterator at);
  void KeepRecords(Node& node, const char* buffer);
  void DropBelow(Node& node);
  void DiscardBelow(Node& node);
  // Closes node's descriptor and frees its records; it is no longer held.
  void Release(Node& node);

  size_t descriptors_ = 0;  // open descriptors that nodes own

  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::list<Node*> queue_{&pool_};  // queued and running nodes, in the walk's order
  std::pmr::list<NodePtr> walked_{&pool_};
  // Nodes queued, running or read and not yet taken: [0] those the walk
  // scheduled, [1] those workers found ahead of it.
  size_t nodesHeld_[2] = {0, 0};
  size_t window_ = 0;
};
