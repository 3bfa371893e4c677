// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Worker threads that open, classify and read the subdirectories a walk will
// enter next while the walk works elsewhere, so that entering one finds its
// descriptor, its statx and its first entries ready. They run ahead in the
// order a depth-first walk takes: a directory's subdirectories before its
// later siblings. Only the calling thread (the walk) uses this interface.
//
// They work only while reads go to the disk, which serves several at once and
// leaves the processor idle meanwhile. From the page cache a read costs
// processor time only, and threads that outnumber the cores would take it
// from the walk; so the walk engages the workers when its own reads keep
// waiting for the disk, and they rest again after a run of reads from memory.
//
// Every subdirectory is opened below its parent's descriptor without following
// a link, and its statx is taken from the descriptor opened, as the walk does.
// A directory's descriptor must stay open until Forget has been called for it:
// workers open its subdirectories through it. The prefetched directories held
// at once (each with at most one descriptor and kRecordBytes of records) are
// bounded by the window.
//
// What the workers build lives in a pool of its own: allocated in their
// threads and freed in the walk's, it would otherwise be scattered through the
// heap the walk's results grow in, which then holds on to megabytes more.
class DirectoryPrefetch {
 public:
  struct Node;  // a directory of the walk and its prefetched subdirectories

  // A prefetched subdirectory, taken over by the walk.
  struct Taken {
    int fd = -1;                      // the subdirectory's descriptor, now the caller's to close
    std::unique_ptr<char[]> records;  // its first entries as getdents64 gave them, in a buffer
                                      // from DirectoryReader::BufferFor
    size_t size = 0;
    bool complete = false;  // records hold every entry
    Node* node = nullptr;   // stands for the subdirectory; Forget it before closing fd
  };

  // The records a worker reads ahead of the walk per directory; a larger
  // directory is read on by the walk.
  static constexpr size_t kRecordBytes = 32 * 1024;
  // The statx fields taken of every directory opened.
  static constexpr unsigned kStatxFields =
      STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;
  // The threads that do the work: more than cores, since with a cold cache
  // the disk, not the processor, is the limit and it serves several reads at
  // once.
  static constexpr int kWorkers = 8;

  DirectoryPrefetch();
  ~DirectoryPrefetch();
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  // Sets how many prefetched directories may be held at once, half of them
  // for those the walk schedules and half for those workers find below them;
  // 0 stops prefetching. Takes effect for what is scheduled next. Never fails.
  void SetWindow(size_t directories);

  // Counts a read of the walk's own, which fromDisk tells waited for the
  // disk. Once reads keep going there, puts the workers to work: a few blocks
  // missing from a cached tree are not worth the threads. Never fails.
  void CountWalkRead(bool fromDisk);

  // Puts the workers to work (starting them on first need). Does nothing
  // while the window is 0. Never fails: where no thread can be started, the
  // walk reads on by itself.
  void Engage();

  // Schedules the subdirectories named in records (getdents64 bytes) of the
  // directory open as fd, which node stands for (a new node when null), up to
  // the window; names starting with '.' only when withHidden. Names scheduled
  // before are passed over, and nothing is done once all were scheduled.
  // Returns the node for the directory, null when none is needed. Never
  // fails: what is not scheduled is not prefetched; nothing is while the
  // workers rest.
  Node* Schedule(Node* node, int fd, std::string_view records, bool withHidden);

  // Takes the prefetched subdirectory name (host form) of node into taken and
  // its statx into stx, waiting while a worker is on it; passes over those
  // scheduled before it. Returns false when it was not prefetched, or could
  // not be (the caller opens it itself then).
  bool Take(Node* node, std::string_view name, Taken& taken, struct statx& stx);

  // Closes every descriptor held for a subdirectory the walk has not taken,
  // discarding what was prefetched there, and prefetches nothing more until
  // SetWindow: for a walk that has run out of descriptors. Returns whether
  // anything was held. Never fails.
  bool GiveBackDescriptors();

  // Discards node and everything prefetched below it, waiting for the workers
  // on them; afterwards no worker uses node's descriptor. Does nothing for
  // null. Never fails.
  void Forget(Node* node);

 private:
  // Starts the workers in this process unless they run. Returns whether any
  // run; a system out of threads leaves fewer or none.
  bool StartWorkers();
  // Frees a node into the pool it came from; only under the lock.
  struct NodeDeleter {
    std::pmr::memory_resource* pool;
    void operator()(Node* node) const;
  };
  using NodePtr = std::unique_ptr<Node, NodeDeleter>;
  // A new node from the pool; only under the lock. Throws std::bad_alloc.
  NodePtr NewNode();
  void Work();
  // Wakes as many idle workers as there are new jobs.
  void WakeWorkers(size_t jobs);
  // Waits until node's worker is done with it.
  void WaitWhileRunning(std::unique_lock<std::mutex>& lock, const Node& node);
  // Closes node's descriptor and frees its records, once.
  void Release(Node& node);
  // Opens, classifies and reads node into buffer, which keeps the records
  // read; leaves node's descriptor -1 when it cannot or node is a mount root,
  // which is the walk's to refuse. Touches nothing but node,
  // which no other thread uses while it runs.
  void Read(Node& node, char* buffer);
  // Copies the records read for node out of a worker's buffer into the pool.
  void KeepRecords(Node& node, const char* buffer);
  size_t AddChildren(Node& node, int fd, std::string_view records,
                     std::pmr::list<Node*>::iterator at);
  void Discard(std::unique_lock<std::mutex>& lock, Node& node);
  void DiscardChild(std::unique_lock<std::mutex>& lock, Node& parent, size_t index);

  std::mutex mutex_;
  std::condition_variable queued_;  // workers wait here for a job
  std::condition_variable read_;    // the walk waits here for a worker
  // Nodes, their records and the lists below; only under the lock.
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::list<Node*> queue_{&pool_};  // waiting and running nodes, in the walk's order
  std::pmr::list<NodePtr> roots_{&pool_};
  // Nodes queued, running or read and not yet taken: those the walk scheduled,
  // and those workers found ahead of it.
  size_t held_[2] = {0, 0};
  size_t window_ = 0;
  size_t idle_ = 0;  // workers waiting for a job
  // Reads go to the disk: the workers work. Changed only under the lock.
  std::atomic<bool> engaged_ = false;
  // The walk's own reads counted in the current run, and those of them that
  // went to the disk; only the walk touches these.
  int walkReads_ = 0;
  int walkDiskReads_ = 0;
  int cachedReads_ = 0;            // reads from memory in a row
  const Node* awaited_ = nullptr;  // the node the walk waits for on read_
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  pid_t workersPid_ = 0;  // the process the workers run in (none survive a fork)
};
