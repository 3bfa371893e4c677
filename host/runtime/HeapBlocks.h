// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the heap takes big blocks from. A listing drops and rebuilds views of
// a hundred thousand lines or more: their blocks of up to some megabytes come
// from the heap, and what is freed stays there for the next listing (up to
// 64 MiB) instead of going back to the system and being faulted in again page
// by page. Call it once, before the first view is made. Never fails.
void KeepBigBlocksInTheHeap();

// While one lives, blocks of a megabyte or more come from the system as
// mappings of their own: for an array that grows by doubling to tens of
// megabytes (a large expanded tree's rows in Qt's view), which the heap would
// copy at every step, leaving the old copies behind; a mapping is remapped.
// Never fails.
class BigBlocksFromTheSystem {
 public:
  BigBlocksFromTheSystem();
  ~BigBlocksFromTheSystem();
  BigBlocksFromTheSystem(const BigBlocksFromTheSystem&) = delete;
  BigBlocksFromTheSystem& operator=(const BigBlocksFromTheSystem&) = delete;
};
