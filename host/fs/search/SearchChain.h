// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/NodeReader.h"
#include "host/fs/search/ReadWaitProbe.h"
#include "host/fs/search/SearchLevel.h"
#include "host/fs/search/SubdirectoryBatch.h"
#include "host/fs/search/WalkSession.h"
#include "host/fs/search/Walkers.h"

// The searches of the walk's thread, open one inside another, outermost
// first, and all it does with them. The first outermost search starts a walk
// (a WalkSession), which ends when the last search closes.
//
// Entering a subdirectory takes what a worker read of it ahead of the walk,
// or what the walk's thread reads of it itself where no worker has claimed it
// yet; only where a worker has claimed it and not finished does the walk's
// thread wait, after reading further siblings itself meanwhile where reads
// come from the page cache. Whatever was read ahead and is not entered is
// dropped when the search moves past it.
//
// A level holds a descriptor only while it needs one: to read on in a large
// directory, to look at an entry, or to open what no worker read. It takes it
// back below the nearest level that holds one, by a path checked to end at the
// directory it listed. The walk's descriptors are counted against its budget
// (half the soft RLIMIT_NOFILE, the workers' share held back); when the
// budget or the process runs out, the workers give theirs back and outer
// levels give theirs up, so no depth is out of reach for want of descriptors.
class SearchChain {
 public:
  SearchChain() = default;
  ~SearchChain();
  SearchChain(const SearchChain&) = delete;
  SearchChain& operator=(const SearchChain&) = delete;

  // Test seam: where not zero, workers read ahead, as many at least as where
  // reads wait so long, whether or not they wait and however many cores
  // there are.
  std::chrono::microseconds readAheadAsFor{0};

  // The innermost open search; null when none is open.
  SearchLevel* Innermost() const { return open_.empty() ? nullptr : open_.back(); }

  // Opens the subdirectory name (drive form) of the innermost search for
  // child. Returns 0, or an errno value when it cannot be searched. Throws
  // EOutOfResources when no descriptor can be had, and std::bad_alloc.
  int OpenChild(std::string_view name, SearchLevel& child);
  // Opens directoryText (a drive path) for an outermost search: the working
  // directory itself when the path names it, so the folder searched is the
  // one that was entered, not whatever its path leads to now. Returns 0 or an
  // errno value. Throws as OpenChild.
  int OpenOutermost(std::string_view directoryText, SearchLevel& search);

  // Makes search, opened, the innermost; the first starts a walk. Throws
  // std::bad_alloc, and then changes nothing.
  void Push(SearchLevel& search);
  // Takes search out, letting go of what it holds. Never fails.
  void Remove(SearchLevel& search);

  // Moves search to its next entry that the mask lets through. Returns 0, or
  // an errno value (ENOENT at the end). Throws as OpenChild.
  int Advance(SearchLevel& search);
  // What is known of the current entry's word without reading anything more.
  // Never fails.
  SettledBits Settled(const SearchLevel& search) const;
  // What is known of the current entry's word once it is opened as a
  // subdirectory (read ahead, or here), which asks no mounted volume
  // anything. Throws as OpenChild.
  SettledBits SettleEntry(SearchLevel& search);
  // The whole word of the current entry; reads what it must. Bits it cannot
  // read count as Settled tells them. Throws as OpenChild.
  int ResolveWord(SearchLevel& search);
  // What the current entry is, taken without following a link; null when it
  // cannot be told. Throws as OpenChild.
  const EntryStat* EntryStatOf(SearchLevel& search);

 private:
  // The walk: its session, the workers, and the walk's thread's own reading.
  void BeginWalk(const SearchLevel& root);
  void EndWalk();
  // Destroys the ended walks' sessions that no worker holds any more.
  void DestroyEnded();
  // Whether the session belongs to this process (not a forked child's
  // parent).
  bool HasSession() const;

  // Sizes the workers for reads that waited as long (zero: not at all), and
  // tells the session whether reads wait.
  void SizeWorkers(std::chrono::microseconds wait);
  // Counts a node taken or read; now and then sizes the workers and keeps
  // spare memory for them.
  void Tick();
  // Sleeps until node, claimed, is read, and says so in sleptSinceRead_;
  // first brings memory to the workers that wait for it, as they would wait
  // as long as this thread sleeps. Never fails.
  void AwaitRead(const WalkNode& node);

  // Reads node, an entry of search, to the end: claims and reads it, or
  // waits for the worker on it.
  void ResolveNode(SearchLevel& search, WalkNode& node);
  // For node, unclaimed, of a directory the walk's thread cannot open again:
  // while a worker holds the directory open, waits until someone claims the
  // node, and returns; once none holds it, gives the node up as not to be
  // read. Throws std::bad_alloc when the worker waits for memory and none is
  // to be had.
  void AwaitReader(WalkNode& node);
  // While a worker reads node, reads the unclaimed siblings after it.
  // Returns false when there are none.
  bool Help(SearchLevel& search, const WalkNode& node);
  // Reads the nodes the walk's thread claimed, children of search's
  // directory, and offers what they hold to the workers.
  void ReadOwnNodes(SearchLevel& search, WalkNode* const* nodes, size_t count);
  // Takes node, done, out of the read-ahead for a search that enters it.
  void Take(SearchLevel& search, WalkNode& node);
  // The descriptor search kept of node, read by the walk's thread; none when
  // it kept none.
  CountedFd TakeOwnRead(SearchLevel& search, const WalkNode& node);
  // The current entry is left behind: what was read ahead of it goes.
  void PassEntry(SearchLevel& search);
  // Moves search to its directory's next records: what a worker read ahead,
  // or what this thread reads now. Returns 0 or an errno value.
  int ReadNextBlock(SearchLevel& search);
  // Reads search's next records through its descriptor into block. Returns
  // 0 or an errno value. Throws std::bad_alloc.
  int ReadBlock(SearchLevel& search, WalkBlock*& block);
  // Offers block's nodes, where withNodes, and its directory's next records
  // to the workers, as far as they can reach them.
  void Offer(const SearchLevel& search, WalkBlock& block, bool withNodes = true);
  // Counts a read of the walk's thread, and now and then sizes the workers.
  void CountOwnRead(std::chrono::microseconds waited);

  // Makes sure search holds its descriptor, taking it back below the
  // nearest level that holds one. Returns 0 or an errno value (ENOENT when
  // the directory found is not the one listed).
  int EnsureFd(SearchLevel& search);
  // Calls open for a descriptor, after freeing one when the walk holds all
  // it may, and again whenever the process has run out (the workers' first,
  // then an outer level's). Returns what open gave, or none with errno set.
  // Throws EOutOfResources when none can be freed.
  template <typename Open>
  CountedFd Retrying(const SearchLevel* keep, Open open);
  // For a process out of descriptors: has the workers give theirs back, or
  // else lets an outer level's descriptor go.
  // Returns false when nothing could be freed.
  bool FreeSome(const SearchLevel* keep);
  // Makes room in the budget for count descriptors, as far as levels can
  // give theirs up. Never fails.
  void MakeRoom(const SearchLevel* keep, size_t count);
  // Gives up the descriptor of one level that can take it back later.
  // Returns false when none can.
  bool FreeOne(const SearchLevel* keep);

  std::vector<SearchLevel*> open_;
  DescriptorBudget budget_;
  size_t freeHint_ = 1;

  size_t workerDescriptors_ = 0;

  // The walk, while one is open, and the process it belongs to; the level
  // whose directory is its root.
  WalkSession* session_ = nullptr;
  unsigned sessionGeneration_ = 0;
  const SearchLevel* rootLevel_ = nullptr;
  std::unique_ptr<NodeReader> reader_;
  // Walks that ended, until no worker holds their sessions.
  std::vector<WalkSession*> ended_;
  WalkMemory::Cursor cursor_{WalkMemory::Carver::kWalk};
  // The walk's thread's batch and buffer, kept from walk to walk, and the
  // process they belong to.
  std::unique_ptr<SubdirectoryBatch> batch_;
  std::unique_ptr<char[]> buffer_;
  unsigned batchGeneration_ = 0;
  size_t cores_ = 1;

  // How the walk's thread's reads waited, and the workers' sizing.
  ReadWaitProbe waitProbe_;
  bool sleptSinceRead_ = false;  // it waited for a worker since its last read
  bool ownReadsWait_ = false;
  unsigned ticks_ = 0;
  size_t workersWanted_ = 0;
  uint64_t addressSpaceLeft_ = 0;
  uint64_t memoryAvailable_ = 0;
};
