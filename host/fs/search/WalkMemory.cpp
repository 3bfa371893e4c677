// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/WalkMemory.h"

#include <new>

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
  ::operator delete(chunk, std::align_val_t(kAlignment));
}

void* WalkMemory::Allocate(Cursor& cursor, size_t size) {
  const size_t need = sizeof(BlockHeader) + Rounded(size);
  if (size > kLargestBlock)
    return nullptr;
  if (!cursor.chunk_ || cursor.used_ + need > kChunkBytes) {
    Release(cursor);
    MutexLock lock(mutex_);
    if (!TakeSpare(cursor))
      return nullptr;
  }
  WalkChunk* chunk = cursor.chunk_;
  auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(chunk) + cursor.used_);
  cursor.used_ += need;
  chunk->live.fetch_add(1, std::memory_order_relaxed);
  header->chunk = chunk;
  return header + 1;
}

bool WalkMemory::MakeRoom(Cursor& cursor) {
  if (cursor.chunk_ && cursor.used_ + sizeof(BlockHeader) + Rounded(kLargestBlock) <= kChunkBytes)
    return true;
  Release(cursor);
  MutexLock lock(mutex_);
  return TakeSpare(cursor);
}

bool WalkMemory::TakeSpare(Cursor& cursor) {
  if (spares_.empty())
    return false;
  cursor.chunk_ = spares_.back();
  spares_.pop_back();
  cursor.chunk_->live.store(1, std::memory_order_relaxed);
  cursor.used_ = kChunkHeader;
  return true;
}

void WalkMemory::Free(void* block) {
  WalkChunk* chunk = (static_cast<BlockHeader*>(block) - 1)->chunk;
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
    chunk->memory->Recycle(chunk);
}

void WalkMemory::Release(Cursor& cursor) {
  WalkChunk* chunk = cursor.chunk_;
  cursor.chunk_ = nullptr;
  if (chunk && chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
    Recycle(chunk);
}

void WalkMemory::Recycle(WalkChunk* chunk) {
  MutexLock lock(mutex_);
  spares_.push_back(chunk);
}

bool WalkMemory::Replenish() {
  MutexLock lock(mutex_);
  while (spares_.size() > 2 * kSpareTarget) {
    FreeChunk(spares_.back());
    spares_.pop_back();
    --chunks_;
  }
  while (spares_.size() < kSpareTarget && chunks_ < mostChunks_) {
    void* memory = ::operator new(kChunkBytes, std::align_val_t(kAlignment), std::nothrow);
    if (!memory)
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
