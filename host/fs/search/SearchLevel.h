// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/AnsiString.h"
#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/WalkNode.h"

// One open search of the walk's thread: the directory it lists, the records
// in hand, and the entry it stands on. Plain data, which SearchChain reads
// and changes; it calls nothing.
struct SearchLevel {
  SearchLevel() = default;
  SearchLevel(const SearchLevel&) = delete;
  SearchLevel& operator=(const SearchLevel&) = delete;

  // A walk opens and closes a search for every directory: their memory is
  // kept for the next ones (searches are made on one thread at a time).
  // Throws std::bad_alloc.
  static void* operator new(size_t size);
  static void operator delete(void* memory) noexcept;

  // The search whose directory this one's is an entry of (null for an
  // outermost search), its name there in the drive form and the host form;
  // an outermost search keeps the path it was given as its name.
  SearchLevel* parent = nullptr;
  AnsiString name;
  std::string hostName;
  AnsiString pattern;  // as given to FindFirst; shares its bytes with the caller's text
  size_t index = 0;    // among the open searches
  bool atDriveRoot = false;
  int excluded = 0;  // attribute bits that pass an entry over

  // The searched directory: what it is (known once opened or read), its
  // node where it was read as one (a reference to the block holding the
  // node is held, so the node lives), and its descriptor, which it may give
  // up while deeper levels need descriptors and take back by name.
  bool statKnown = false;
  EntryStat stat;
  WalkNode* node = nullptr;
  CountedFd fd;
  // Where reading on starts when fd does not stand there already.
  bool positioned = false;
  off_t resume = 0;

  // Nodes of this directory that the walk's thread read itself, with their
  // directories kept open for a search of them: what a search enters is what
  // was read, however the names are swapped meanwhile.
  std::vector<std::pair<const WalkNode*, CountedFd>> ownReads;

  // The records in hand: a block with a reference held, the offset of the
  // next record and the index of the next node.
  WalkBlock* block = nullptr;
  uint32_t position = 0;
  uint32_t nextChild = 0;

  // The current entry. Its name lives in the block's records.
  std::string_view entryName;
  unsigned char entryType = 0;
  // Its node, until a search of it takes the node or the search moves on.
  WalkNode* entryNode = nullptr;
  // What a look at an entry without a node found, taken on first need; a
  // directory is opened to be looked at, and the descriptor kept for a
  // search of it, so that what was looked at is what is read.
  bool examined = false;
  std::optional<EntryStat> entryStat;
  CountedFd entryFd;

  bool IsDotEntry() const { return entryName == "." || entryName == ".."; }
};
