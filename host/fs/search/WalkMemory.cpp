// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/WalkMemory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

// Hands out blocks by moving an offset forward through mapped chunks, and counts in each chunk's
// live what still holds it. A cursor's hold counts one and each block one; whoever takes the last
// away puts the chunk back among the spares. Carving needs no lock, as one cursor alone moves
// through a chunk, while spares_ and chunks_ change under mutex_. The constructor maps nothing, so
// Allocate gives null until Replenish has run.
struct WalkChunk {
  WalkMemory* memory;
  // Blocks not yet freed, plus one while a cursor allocates from the chunk.
  std::atomic<size_t> live;
};

namespace {

constexpr size_t kAlignment = alignof(std::max_align_t);
// Spares kept ready by Replenish: enough for every thread to move on once.
constexpr size_t kSpareTarget = 4;

// Before each block: its chunk.
struct alignas(kAlignment) BlockHeader {
  WalkChunk* chunk;
};

constexpr size_t kChunkHeader = (sizeof(WalkChunk) + kAlignment - 1) / kAlignment * kAlignment;

size_t Rounded(size_t size) {
  return (size + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

WalkMemory::WalkMemory(size_t mostChunks) : mostChunks_(mostChunks) {
  MutexLock lock(mutex_);
  spares_.reserve(mostChunks);
}

WalkMemory::~WalkMemory() {
  MutexLock lock(mutex_);
  for (WalkChunk* chunk : spares_)
    FreeChunk(chunk);
}

void WalkMemory::FreeChunk(WalkChunk* chunk) {
  chunk->~WalkChunk();
  munmap(chunk, kChunkBytes);
}

void* WalkMemory::Allocate(Cursor& cursor, size_t size) {
  const size_t need = sizeof(BlockHeader) + Rounded(size);
  // A huge size may have wrapped need above, but it leaves here before need is used.
  if (size > kLargestBlock)
    return nullptr;
  if (!cursor.chunk_ || cursor.used_ + need > kChunkBytes) {
    WalkChunk* next = std::exchange(cursor.next_, nullptr);
    // The old chunk goes first: if its blocks are all freed already, it becomes a spare that can
    // be taken below. Unhold may lock mutex_ itself, so it must run before the lock is taken.
    Unhold(std::exchange(cursor.chunk_, nullptr));
    if (!next) {
      MutexLock lock(mutex_);
      next = TakeSpare(cursor.carver_);
    }
    if (!next)
      return nullptr;
    cursor.chunk_ = next;
    cursor.used_ = kChunkHeader;
  }
  WalkChunk* chunk = cursor.chunk_;
  auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(chunk) + cursor.used_);
  cursor.used_ += need;
  // Relaxed is enough: the cursor's own hold keeps live above zero, so the chunk cannot be
  // recycled meanwhile.
  chunk->live.fetch_add(1, std::memory_order_relaxed);
  header->chunk = chunk;
  return header + 1;
}

bool WalkMemory::MakeRoom(Cursor& cursor) {
  if (cursor.next_ ||
      (cursor.chunk_ && cursor.used_ + sizeof(BlockHeader) + Rounded(kLargestBlock) <= kChunkBytes))
    return true;
  WalkChunk* spare;
  {
    MutexLock lock(mutex_);
    spare = TakeSpare(cursor.carver_);
  }
  if (!spare) {
    // A thread that waits for memory holds none meanwhile.
    Release(cursor);
    return false;
  }
  if (cursor.chunk_) {
    cursor.next_ = spare;
  } else {
    cursor.chunk_ = spare;
    cursor.used_ = kChunkHeader;
  }
  return true;
}

WalkChunk* WalkMemory::TakeSpare(Carver carver) {
  // With chunks_ at mostChunks_, a worker that finds 16 spares gets null and one that finds 17
  // gets a chunk; the walk's thread may take the last.
  const size_t kept = carver == Carver::kWalk || chunks_ < mostChunks_ ? 0 : kKeptForWalk;
  if (spares_.size() <= kept)
    return nullptr;
  WalkChunk* chunk = spares_.back();
  spares_.pop_back();
  chunk->live.store(1, std::memory_order_relaxed);
  return chunk;
}

void WalkMemory::Free(void* block) {
  WalkChunk* chunk = (static_cast<BlockHeader*>(block) - 1)->chunk;
  // Acquire and release put every thread's use of its block before the chunk's reuse.
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
    chunk->memory->Recycle(chunk);
}

void WalkMemory::Release(Cursor& cursor) {
  Unhold(std::exchange(cursor.chunk_, nullptr));
  Unhold(std::exchange(cursor.next_, nullptr));
}

void WalkMemory::Unhold(WalkChunk* chunk) {
  if (chunk && chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
    Recycle(chunk);
}

void WalkMemory::Recycle(WalkChunk* chunk) {
  MutexLock lock(mutex_);
  spares_.push_back(chunk);
}

bool WalkMemory::Replenish() {
  MutexLock lock(mutex_);
  // From 4 to 8 spares nothing is mapped or unmapped, so a count that swings a little costs no
  // system calls.
  while (spares_.size() > 2 * kSpareTarget) {
    FreeChunk(spares_.back());
    spares_.pop_back();
    --chunks_;
  }
  while (spares_.size() < kSpareTarget && chunks_ < mostChunks_) {
    void* memory =
        mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
      break;
    spares_.push_back(new (memory) WalkChunk{this, 0});
    ++chunks_;
  }
  return !spares_.empty();
}

size_t WalkMemory::Chunks() const {
  MutexLock lock(mutex_);
  return chunks_;
}
