// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/fs/search/DirectoryRecords.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/WalkMemory.h"

struct WalkBlock;

// What the walk learned of a directory entry that may be a plain
// subdirectory, as one thread hands it to another: the thread that claims a
// node opens the entry, classifies it from the descriptor it opened and, where
// it is a plain directory, reads it into a block, then publishes. Until then
// only the claiming thread touches the fields below the state; afterwards
// nobody changes them.
struct WalkNode {
  enum State : uint8_t {
    kUnclaimed,  // nobody reads it yet
    kClaimed,    // one thread reads it
    kDone,       // read: error, stat and block hold
    kDropped,    // not wanted: nobody reads it, or what is read is thrown away
  };

  std::atomic<uint8_t> state = kUnclaimed;
  // Set when the block holding the node is made, constant afterwards.
  WalkBlock* parent = nullptr;  // the block that lists the entry
  const char* name = nullptr;   // host bytes, NUL-terminated, in the parent's records

  // Set by the claiming thread.
  int error = 0;  // 0: opened as a directory of the parent's file system; else why not
  bool statKnown = false;
  EntryStat stat;              // of what was opened, or looked at by name
  WalkBlock* block = nullptr;  // its entries, when it is a plain directory and was read

  // Claims the node for reading. Returns false when another thread has it or
  // it was dropped. Any thread. Never fails.
  bool Claim() {
    uint8_t expected = kUnclaimed;
    return state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire);
  }
  // The state, with what was published before it. Never fails.
  State Seen() const { return static_cast<State>(state.load(std::memory_order_acquire)); }
};

// A directory's entries as read, with a node for each that may be a plain
// subdirectory, in one allocation of walk memory. It lives while references
// to it remain: the walk's thread holds one while it may list the directory,
// and a worker one while it reads below it; its nodes live as long.
struct WalkBlock {
  std::atomic<uint32_t> refs;
  // Workers that hold the directory open to read its nodes: they claim every
  // node of it that is still unclaimed before they let it go.
  std::atomic<uint32_t> openBy;
  WalkNode* node;   // the directory listed; null for one the walk's thread opened itself
  bool withHidden;  // hidden entries may be plain subdirectories too (so got nodes)
  bool complete;    // the records end the directory
  int readError;    // the errno that ended reading early, or 0
  off_t resume;     // where reading on starts, when not complete
  uint32_t childCount;
  uint32_t recordsSize;
  WalkNode* children;  // childCount nodes, in the order of their records
  char* records;       // recordsSize bytes as getdents64 gave them
  // The directory's next records, when these do not end it: read by whoever
  // claims the node, from resume on, into a block of their own. A node with
  // no name; dropped from the start where the records are complete.
  WalkNode more;

  std::string_view Records() const { return {records, recordsSize}; }
};

// Whether a record may be a plain subdirectory, so that it gets a node: a
// directory or an entry of unknown type, neither "." nor "..", and not
// hidden unless withHidden. The walk's thread and the readers must agree on
// it. Never fails.
bool MayBePlainSubdirectory(const DirectoryRecord& record, bool withHidden);

// A block in memory taken through cursor: a copy of records, with a node for
// each record that may be a plain subdirectory and one reference. Null when
// memory refuses. Never throws.
WalkBlock* MakeBlock(WalkMemory& memory, WalkMemory::Cursor& cursor, std::string_view records,
                     const RecordsRead& read, bool withHidden, WalkNode* node);

// Adds a reference to block. Never fails.
inline void Retain(WalkBlock* block) {
  block->refs.fetch_add(1, std::memory_order_relaxed);
}
// Drops a reference; the last frees the block and its nodes. Never fails.
void Release(WalkBlock* block);
