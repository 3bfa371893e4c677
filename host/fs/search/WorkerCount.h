// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// How many worker threads read ahead of a walk.
//
// From the page cache a read costs processor time alone: one worker for each
// core beside the walk's own thread, none on one core, where it would only
// take turns with the walk, and kMostForCores at most: on 15 cores, 14
// workers listed a tree of 93,726 folders in 90-130 ms with outliers of
// 500 ms and half as much memory again, 7 in 95-140 ms. Where reads wait (for a disk, a share, a
// server) the processor idles meanwhile, and the longer they wait, the more must be on their way at
// once: one worker for each kWaitPerWorker of the shortest recent wait, from kFewestForWaits (a
// disk serves several reads at once: on a cold tree of 111,110 folders, 16 workers, each fetching
// a batch's records side by side, kept some 12 reads on their way, 8 workers some 8) to
// kMostWorkers. Each worker costs address space and memory
// (its stack, its buffer, its ring), and the program needs room to show what the walk lists:
// workers take at most an eighth of what the process may still map and of the memory available.
class WorkerCount {
 public:
  static constexpr size_t kMostForCores = 7;
  static constexpr size_t kFewestForWaits = 16;
  static constexpr size_t kMostWorkers = 64;
  static constexpr std::chrono::microseconds kWaitPerWorker{50};
  // What one worker maps at most: its stack, its buffer, its ring, rounded up.
  static constexpr uint64_t kBytesPerWorker = 1 << 20;

  // The workers wanted on cores processors, when the shortest recent wait of
  // a read was shortestWait (zero: reads did not wait) and the window holds
  // window nodes (each worker needs some to read), with addressSpaceLeft
  // bytes the process may still map and memoryAvailable bytes of memory
  // available (either 0 where there is no bound). Never fails.
  static size_t Wanted(size_t cores, std::chrono::microseconds shortestWait, size_t window,
                       uint64_t addressSpaceLeft, uint64_t memoryAvailable);

  // What this process may still map under its address-space limit (0 where
  // it has none), and the memory the system has available (0 where unknown).
  // Never fail.
  static uint64_t AddressSpaceLeft();
  static uint64_t MemoryAvailable();
};
