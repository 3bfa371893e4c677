// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "host/base/ThreadSafety.h"

struct WalkChunk;

// Memory for what a walk's threads hand each other: blocks carved from chunks
// that only the walk's own thread maps from the system. A worker thread never
// calls malloc or free: each thread that does gets an arena of its own, 64 MiB
// of address space, which a process under an address-space limit cannot spare
// for a dozen workers. Workers give chunks back to the spares, and the walk's
// thread unmaps unneeded ones. Not from the heap: the heap keeps what is freed
// for the views, and a walk's tens of megabytes, kept so, would add to what
// the views of a large tree take next.
class WalkMemory {
 public:
  // A chunk holds the blocks of some hundreds of directories.
  static constexpr size_t kChunkBytes = 256 * 1024;
  // The largest block Allocate can give.
  static constexpr size_t kLargestBlock = kChunkBytes / 2;

  // Whose cursor it is: once every chunk there may be exists, the last
  // kKeptForWalk spares are the walk's thread's. Blocks go only as the walk
  // moves past them, and where workers' read-ahead held every chunk, the
  // walk's thread could read nothing more and would stop for want of memory.
  // Its two cursors may each hold two chunks, and the blocks on its path
  // keep the chunks they lie in: a dozen levels deep, 16 leave it room.
  enum class Carver { kWorker, kWalk };
  static constexpr size_t kKeptForWalk = 16;

  // Where one thread carves its blocks: a chunk it alone allocates from, and
  // the one it moves on to, once taken.
  class Cursor {
   public:
    explicit Cursor(Carver carver) : carver_(carver) {}

   private:
    friend class WalkMemory;
    Carver carver_;
    WalkChunk* chunk_ = nullptr;
    size_t used_ = 0;
    WalkChunk* next_ = nullptr;
  };

  // At most mostChunks chunks at once. Throws std::bad_alloc.
  explicit WalkMemory(size_t mostChunks);
  // The walk's thread, once every block is freed and every cursor released.
  ~WalkMemory();
  WalkMemory(const WalkMemory&) = delete;
  WalkMemory& operator=(const WalkMemory&) = delete;

  // A block of size bytes, aligned for any type, from cursor's chunk or a
  // spare one; null when neither has room or size exceeds kLargestBlock. Any
  // thread, one at a time per cursor. Never throws.
  void* Allocate(Cursor& cursor, size_t size) EXCLUDES(mutex_);
  // Gives cursor room for a block of kLargestBlock bytes: where its chunk has
  // too little left, it takes a spare to move on to once the chunk is full,
  // so that no chunk is left half used. Returns false when no spare is
  // ready for its carver, having let the cursor's chunk go. Any thread, one
  // at a time per cursor. Never throws.
  bool MakeRoom(Cursor& cursor) EXCLUDES(mutex_);
  // Gives a block from Allocate back. Any thread. Never fails.
  static void Free(void* block);
  // Lets cursor's chunk go, for a thread that stops allocating. Never fails.
  void Release(Cursor& cursor) EXCLUDES(mutex_);

  // The walk's thread only: keeps some spare chunks ready, mapping them while
  // fewer than mostChunks exist, and unmaps what lies spare beyond that.
  // Returns whether a spare is ready. Never throws.
  bool Replenish() EXCLUDES(mutex_);
  // How many chunks exist now. Never fails.
  size_t Chunks() const EXCLUDES(mutex_);

 private:
  // A spare chunk for carver, held by the caller; null when none is ready.
  WalkChunk* TakeSpare(Carver carver) REQUIRES(mutex_);
  // Lets one cursor's hold on chunk go, if any. Never fails.
  void Unhold(WalkChunk* chunk) EXCLUDES(mutex_);
  // Called when a chunk's last block and cursor have gone.
  void Recycle(WalkChunk* chunk) EXCLUDES(mutex_);
  static void FreeChunk(WalkChunk* chunk);

  mutable Mutex mutex_;
  const size_t mostChunks_;
  // Capacity for every chunk, reserved up front: pushing never allocates.
  std::vector<WalkChunk*> spares_ GUARDED_BY(mutex_);
  size_t chunks_ GUARDED_BY(mutex_) = 0;
};
