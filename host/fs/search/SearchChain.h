// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/ReadAhead.h"
#include "host/fs/search/ReadWaitProbe.h"

struct SearchState;

// The searches open one inside another, outermost first: a walk holds one per
// level. It opens their directories, counts their descriptors against the
// walk's budget and, when the budget or the process runs out, has outer
// levels give theirs up and take them back, one level at a time, as the walk
// returns to them, so no depth is out of reach for want of descriptors. The
// read-ahead's share of the budget is held back from the searches.
class SearchChain {
 public:
  SearchChain();
  ~SearchChain();
  SearchChain(const SearchChain&) = delete;
  SearchChain& operator=(const SearchChain&) = delete;

  // Whether the walk's own opening of a subdirectory waited, which engages
  // the read-ahead. The walk sleeps elsewhere only for the workers, once
  // they are engaged already, so it need not forget sleeps.
  ReadWaitProbe waitProbe;
  // Test seam: read ahead whether or not reads wait.
  bool readAheadAlways = false;

  // The innermost open search; null when none is open.
  SearchState* Innermost() const { return open_.empty() ? nullptr : open_.back(); }
  // The read-ahead of this process's walks. Valid while a search is open.
  ReadAhead& readAhead() { return *readAhead_; }

  // Opens the subdirectory name (drive form) of the innermost search for
  // child, which becomes its search: the descriptor its classification
  // opened when it is the current entry, else a new one that must be a
  // directory of the same file system, no mount root, and what the
  // classification saw. Returns it, or none with errno set. Throws
  // EOutOfResources when no descriptor can be had.
  CountedFd OpenChild(std::string_view name, SearchState& child);
  // Opens directoryText (a drive path) for an outermost search: the working
  // directory itself when the path names it, so the folder searched is the
  // one that was entered, not whatever its path leads to now. Returns it, or
  // none with errno set. Throws as OpenChild.
  CountedFd OpenOutermost(std::string_view directoryText, SearchState& search);

  // Makes state, holding its descriptor, the innermost search. Never fails.
  void Push(SearchState& state);
  // Takes state out of the chain, closing its descriptors. Before its own
  // goes, the search it was opened in takes one back through it if it gave
  // its own up: one step up the tree, however deep. Never fails.
  void Remove(SearchState& state);

  // Opens name (a host name) below the directory of search as a directory,
  // never following a link. Returns it, or none with errno set. Throws
  // EOutOfResources.
  CountedFd OpenBelow(SearchState& search, const char* name);
  // Counts fd, a descriptor the read-ahead handed search, against the
  // budget, first freeing one of an outer level when the walk holds all it
  // may. Never fails.
  CountedFd Adopt(const SearchState& search, int fd);
  // Closes the descriptor of search's current entry and forgets what was
  // read ahead for it. Never fails.
  void CloseEntry(SearchState& search);
  // Makes sure search holds its descriptor, taking it back through the
  // nearest ancestor that holds one. Returns false (errno set) when that
  // fails or the directory found there is not the one searched before (moved
  // or replaced). Throws EOutOfResources.
  bool Resume(SearchState& search);

 private:
  // Sets the budget and the read-ahead up for a walk that starts now.
  void BeginWalk();
  // Calls open for a descriptor, after freeing one when the walk holds all it
  // may, and again whenever the process has run out (the read-ahead's first,
  // then an outer level's). Returns what open gave, or none with errno set.
  // Throws EOutOfResources when the process has run out and none can be
  // freed.
  template <typename Open>
  CountedFd Retrying(const SearchState* keep, Open open);
  // Gives up the descriptor of one search that can take it back later:
  // neither the outermost (nothing could reopen it), the innermost, keep, nor
  // one whose identity is unknown. The search goes on from its read buffer.
  // Tries the levels round from where one was last taken back, so a walk that
  // goes down and up frees nearby levels first. Returns false when none can.
  bool FreeOne(const SearchState* keep);
  void GiveUpDescriptor(SearchState& search);
  // Gives search fd, when it is the directory search read before.
  bool ResumeWith(SearchState& search, CountedFd fd);

  std::vector<SearchState*> open_;
  DescriptorBudget budget_;
  size_t freeHint_ = 1;  // where FreeOne starts looking
  // Threads belong to the process that started them: a forked child leaves
  // its parent's read-ahead alone and makes its own.
  std::unique_ptr<ReadAhead> readAhead_;
  pid_t readAheadPid_ = 0;
};
