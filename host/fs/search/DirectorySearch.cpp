// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DirectorySearch.h"

#include <cerrno>
#include <optional>
#include <string>

#include "host/fs/DrivePaths.h"
#include "host/fs/search/ChildPattern.h"
#include "host/fs/search/PackedTime.h"
#include "host/fs/search/SearchChain.h"
#include "host/fs/search/SearchState.h"

namespace {

// The walk's state, one for the process, as the header describes: every
// FindFirst, FindNext and FindClose goes through it.
SearchChain openSearches;

}  // namespace

bool AttributeWord::operator==(int word) {
  // One settled bit that differs decides the answer without the file system: a plain file, settled
  // as faArchive, is found unequal to faDirectory here.
  if (((word ^ settledBits_) & settledMask_) != 0)
    return false;
  return Value() == word;
}

int AttributeWord::operator&(int bits) {
  if ((bits & ~settledMask_) == 0)
    return settledBits_ & bits;
  return Value() & bits;
}

int AttributeWord::Value() {
  // Resolves at most once per entry: the full mask makes later questions answer from settledBits_.
  // Without a state the open bits become 0.
  if (settledMask_ != ~0) {
    settledBits_ = state_ ? state_->ResolveWord() : settledBits_ & settledMask_;
    settledMask_ = ~0;
  }
  return settledBits_;
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& other) noexcept {
  // The search held so far must leave the walk before its state is replaced and destroyed.
  FindClose(*this);
  Name = std::move(other.Name);
  Attr = other.Attr;
  FindHandle = std::move(other.FindHandle);
  return *this;
}
TSearchRec::~TSearchRec() {
  FindClose(*this);
}

uint32_t TSearchRec::Size() {
  const struct statx* stx = FindHandle ? FindHandle->EntryStatx() : nullptr;
  return stx ? static_cast<uint32_t>(stx->stx_size) : 0;
}

uint32_t TSearchRec::Time() {
  const struct statx* stx = FindHandle ? FindHandle->EntryStatx() : nullptr;
  return stx ? PackedLocalTime(stx->stx_mtime.tv_sec) : 0;
}

int FindFirst(const AnsiString& Path, int Attr, TSearchRec& F) {
  // Closing first keeps the record's old search from being taken as the innermost one below, and
  // leaves F without a search on each error return.
  FindClose(F);
  if (!Path.ends_with(kPatternTail))
    return EINVAL;
  auto state = std::make_unique<SearchState>(openSearches);
  state->pattern = Path;
  // Cleared so that a failed open that sets no errno yields ENOENT and not a stale error.
  errno = 0;
  const std::optional<std::string> child = ChildOfSearch(Path, openSearches.Innermost());
  CountedFd fd;
  if (child) {
    fd = openSearches.OpenChild(*child, *state);
  } else {
    const std::string_view directory =
        std::string_view(Path).substr(0, Path.size() - (kPatternTail.size() - 1));
    fd = openSearches.OpenOutermost(WithoutTrailingSeparator(directory), *state);
  }
  if (!fd.IsOpen())
    return errno ? errno : ENOENT;
  state->reader.Resume(std::move(fd));
  // With Attr = faDirectory (16), ~16 & 30 is 14, so directories pass while hidden, system and
  // volume entries do not. The read-only and archive bits never exclude an entry.
  state->excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  openSearches.Push(*state);
  int result;
  try {
    result = state->Advance(F);
  } catch (...) {
    // The state is destroyed on the way out, so the chain must drop it first and F.Attr must stop
    // referring to it; the error return below does the same.
    openSearches.Remove(*state);
    SearchState::Unbind(F.Attr);
    throw;
  }
  if (result != 0) {
    openSearches.Remove(*state);
    SearchState::Unbind(F.Attr);
    return result;
  }
  F.FindHandle = std::move(state);
  return 0;
}

int FindNext(TSearchRec& F) {
  if (!F.FindHandle)
    return EBADF;
  return F.FindHandle->Advance(F);
}

void FindClose(TSearchRec& F) {
  if (!F.FindHandle)
    return;
  openSearches.Remove(*F.FindHandle);
  F.FindHandle.reset();
  SearchState::Unbind(F.Attr);
}

void SetReadAheadAlways(bool always) {
  openSearches.readAheadAlways = always;
}
