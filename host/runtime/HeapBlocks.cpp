// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/HeapBlocks.h"

#include <malloc.h>

namespace {

// Blocks from this size on are mapped of their own, as the program runs.
constexpr int kMappedFromBytes = 32 << 20;
// Freed memory at the heap's top kept rather than given back.
constexpr int kKeptFreeBytes = 64 << 20;
// And while big blocks come from the system.
constexpr int kMappedFromBytesMeanwhile = 1 << 20;

}  // namespace

void KeepBigBlocksInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
}

BigBlocksFromTheSystem::BigBlocksFromTheSystem() {
  mallopt(M_MMAP_THRESHOLD, kMappedFromBytesMeanwhile);
}

BigBlocksFromTheSystem::~BigBlocksFromTheSystem() {
  mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
}
