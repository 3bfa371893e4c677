// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/base/AnsiString.h"
#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/DirectoryReader.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/ReadAhead.h"

class AttributeWord;
class SearchChain;
struct TSearchRec;

// One open search: the directory it reads and the entry it stands on. It
// belongs to the chain of open searches that opened it, which it uses to
// open, classify and take back descriptors.
struct SearchState {
  explicit SearchState(SearchChain& owner) : chain(owner) {}
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  SearchChain& chain;
  // The searched directory; its descriptor may be given up while the walk is
  // deeper and taken back through the parent (SearchChain::Resume).
  DirectoryReader reader;
  // The search whose directory this one's was opened in, and its name there
  // (drive form); an outermost search has none and keeps its path as given.
  SearchState* parent = nullptr;
  AnsiString name;
  AnsiString pattern;  // as given to FindFirst; shares its bytes with the caller's text
  size_t level = 0;    // index among the open searches
  bool atDriveRoot = false;
  int excluded = 0;  // attribute bits that pass an entry over
  // Of the searched directory, read on first need; reopening it must find it
  // again.
  std::optional<DirectoryIdentity> directoryId;
  // Stands for the searched directory in the read-ahead: its subdirectories
  // scheduled there are opened through reader's descriptor, which stays open
  // until this node is forgotten. Null when none is.
  ReadAhead::Node* readAheadNode = nullptr;

  // The current entry.
  std::string_view hostName;  // in the reader's buffer, NUL-terminated, until the next read
  unsigned char type = 0;     // DT_* as the read gave it
  std::optional<struct statx> entryStatx;  // read on first need
  bool examined = false;                   // entryStatx was looked for
  // The entry opened as a directory to classify it, kept for the search that
  // enters it next (which then owns it); closed when the search moves on.
  CountedFd entryFd;
  // When a worker read the entry ahead: its first records and its node, which
  // must be forgotten before entryFd closes.
  ReadAhead::Taken entryTaken;

  bool IsDotEntry() const { return hostName == "." || hostName == ".."; }

  // Binds word to the current entry with what the directory read tells of it.
  // Never fails.
  void SettleFromRead(AttributeWord& word);
  // Unbinds word from any search. Never fails.
  static void Unbind(AttributeWord& word);
  // The whole word of the current entry. Reads the file system as
  // EntryStatx does; bits it cannot read count as the read tells them.
  int ResolveWord();
  // The statx of the current entry, taken without following a link; a
  // possible directory is opened for it (entryFd). Null when it cannot be
  // read. Throws EOutOfResources when no descriptor can be had, and
  // std::bad_alloc.
  const struct statx* EntryStatx();
  // The identity of the searched directory; null when it cannot be read.
  const DirectoryIdentity* DirectoryId();
  // Moves rec to the next entry the mask lets through. Returns 0 or an errno
  // value (ENOENT at the end). Throws as EntryStatx.
  int Advance(TSearchRec& rec);
};
