// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SearchChain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "host/base/Exceptions.h"
#include "host/fs/DriveNames.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/PosixDirectory.h"
#include "host/fs/search/AttributeBits.h"
#include "host/fs/search/SearchState.h"

namespace {

// The read-ahead a forked child left as its parent's: neither joined nor
// destroyed, but still held, as memory in use.
ReadAhead* abandonedInParent = nullptr;

[[noreturn]] void OutOfDescriptors() {
  throw EOutOfResources("Das System kann die Datei nicht öffnen.");
}

CountedFd Refused() {
  errno = ENOENT;
  return {};
}

}  // namespace

SearchChain::SearchChain() = default;

SearchChain::~SearchChain() {
  // A forked child never joins its parent's threads, nor touches their lock.
  if (readAheadPid_ != getpid())
    abandonedInParent = readAhead_.release();
}

void SearchChain::BeginWalk() {
  // The read-ahead outlives a walk and is reused by the next one in the same process.
  if (!readAhead_ || readAheadPid_ != getpid()) {
    // Left as it is in a forked child: see the destructor.
    if (readAhead_)
      abandonedInParent = readAhead_.release();
    readAhead_ = std::make_unique<ReadAhead>();
    readAheadPid_ = getpid();
  }
  // Worked out afresh for each walk. If the share were 64 and the read-ahead got 16 of it, the
  // searches could hold 48 before Retrying starts freeing outer levels.
  const size_t share = DescriptorBudget::WalkShare(DescriptorBudget::OpenFileLimit());
  const size_t readAheadShare = DescriptorBudget::ReadAheadShare(share);
  readAhead_->SetWindow(readAheadShare);
  budget_.SetLimit(share - readAheadShare);
}

void SearchChain::Push(SearchState& state) {
  // level is the index in open_; ResumeWith turns it into a hint for FreeOne, so Remove renumbers
  // when it takes a search out of the middle.
  state.level = open_.size();
  open_.push_back(&state);
}

void SearchChain::Remove(SearchState& state) {
  // The entry and the node are forgotten while the descriptors are still open, because workers
  // borrow those as parentFd.
  CloseEntry(state);
  readAhead_->Forget(state.readAheadNode);
  state.readAheadNode = nullptr;
  SearchState* parent = state.parent;
  if (parent && parent->reader.fd() < 0 && state.reader.fd() >= 0) {
    // ".." is never a link; what it leads to must be the parent's identity
    // (ResumeWith).
    const int fd = openat(state.reader.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
      ResumeWith(*parent, CountedFd(budget_, fd));
  }
  state.reader.Close();
  if (!open_.empty() && open_.back() == &state) {
    open_.pop_back();
    return;
  }
  // A search closed out of order. Those opened in it lose their parent, so once such a search has
  // given up its descriptor, Resume can only fail with ENOENT.
  open_.erase(std::remove(open_.begin(), open_.end(), &state), open_.end());
  for (size_t i = 0; i < open_.size(); ++i) {
    open_[i]->level = i;
    if (open_[i]->parent == &state)
      open_[i]->parent = nullptr;
  }
}

template <typename Open>
CountedFd SearchChain::Retrying(const SearchState* keep, Open open) {
  // The budget is a soft limit: when no level can be freed, the open is tried all the same.
  while (budget_.Full() && FreeOne(keep)) {
  }
  for (;;) {
    const int fd = open();
    if (fd >= 0)
      return CountedFd(budget_, fd);
    if (errno != EMFILE && errno != ENFILE)
      return {};
    // Each round needs one descriptor freed, the read-ahead's before a level's, as giving those up
    // costs the walk no reopening.
    if (!(readAhead_ && readAhead_->GiveBack()) && !FreeOne(keep))
      OutOfDescriptors();
  }
}

CountedFd SearchChain::OpenBelow(SearchState& search, const char* name) {
  if (!Resume(search))
    return {};
  // search is passed as keep because each attempt opens through its descriptor, which must not be
  // the one freed.
  return Retrying(&search, [&] {
    // Without O_NOFOLLOW a link to a directory would be classified, and
    // entered, as the directory it points at.
    return openat(search.reader.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
}

CountedFd SearchChain::Adopt(const SearchState& search, int fd) {
  while (budget_.Full() && FreeOne(&search)) {
  }
  return CountedFd(budget_, fd);
}

void SearchChain::CloseEntry(SearchState& search) {
  if (search.entryTaken.node) {
    // Before the close below: workers may still be opening subdirectories through entryFd.
    readAhead_->Forget(search.entryTaken.node);
    search.entryTaken = {};
  }
  search.entryFd.Close();
}

bool SearchChain::Resume(SearchState& search) {
  if (search.reader.fd() >= 0)
    return true;
  // Collects the levels from search up to the nearest one that holds a descriptor.
  std::vector<SearchState*> chain{&search};
  while (chain.back()->reader.fd() < 0) {
    if (!chain.back()->parent) {
      errno = ENOENT;
      return false;
    }
    chain.push_back(chain.back()->parent);
  }
  // Reopens downwards, skipping the last element, which is open already. With levels 5, 4 and 3 in
  // chain, i takes 1 and then 0: level 4 is opened through 3, then 5 through 4.
  for (size_t i = chain.size() - 1; i-- > 0;) {
    SearchState& level = *chain[i];
    const SearchState& above = *chain[i + 1];
    const std::optional<std::string> host = HostNameOf(level.name);
    if (!host) {
      errno = ENOENT;
      return false;
    }
    CountedFd fd = Retrying(&above, [&] {
      // A link swapped in meanwhile is refused here, and anything else found
      // under the name by the identity check of ResumeWith.
      return openat(above.reader.fd(), host->c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (!fd.IsOpen() || !ResumeWith(level, std::move(fd)))
      return false;
  }
  return true;
}

bool SearchChain::FreeOne(const SearchState* keep) {
  // The index of the innermost search, or 0 when none is open. Candidates are 1 to end - 1, so
  // with fewer than three searches the loop never runs and the modulo never sees zero.
  const size_t end = open_.size() - std::min<size_t>(open_.size(), 1);
  for (size_t n = 0; n + 1 < end; ++n) {
    // Goes round the candidates once from the hint: with six searches open, end is 5, and a hint
    // of 3 tries 3, 4, 1, 2. A hint left over from a deeper walk wraps into range.
    const size_t i = 1 + (freeHint_ - 1 + n) % (end - 1);
    SearchState& s = *open_[i];
    // Without an identity ResumeWith would refuse the directory later, so such a level keeps its
    // descriptor.
    if (&s == keep || s.reader.fd() < 0 || !s.DirectoryId())
      continue;
    GiveUpDescriptor(s);
    freeHint_ = i;
    return true;
  }
  return false;
}

void SearchChain::GiveUpDescriptor(SearchState& search) {
  CloseEntry(search);
  readAhead_->Forget(search.readAheadNode);
  search.readAheadNode = nullptr;
  search.reader.GiveUpDescriptor();
}

bool SearchChain::ResumeWith(SearchState& search, CountedFd fd) {
  // The identity is read from the open descriptor, not the name, so a rename after the open cannot
  // change what was compared.
  const std::optional<struct statx> stx = StatxOfDescriptor(fd.get());
  if (!stx || !search.directoryId || IdentityOf(*stx) != *search.directoryId) {
    errno = ENOENT;
    return false;
  }
  if (const int error = search.reader.Resume(std::move(fd))) {
    errno = error;
    return false;
  }
  // At least 1, as level 0 is never a candidate and FreeOne subtracts 1 from the unsigned hint.
  freeHint_ = std::max<size_t>(1, search.level);
  return true;
}

CountedFd SearchChain::OpenChild(std::string_view name, SearchState& child) {
  SearchState& parent = *Innermost();
  const std::optional<std::string> host = HostNameOf(name);
  if (!host)
    return Refused();
  // Resume needs both parent and name to reopen child after it gave up its descriptor.
  child.parent = &parent;
  child.name.assign(name);
  const DirectoryIdentity* parentId = parent.DirectoryId();
  // A walk goes down: what it will enter next is read ahead meanwhile.
  if (parent.reader.fd() >= 0 && parentId) {
    parent.readAheadNode =
        readAhead_->Schedule(parent.readAheadNode, parent.reader.fd(), parentId->device,
                             parent.reader.Unread(), (parent.excluded & faHidden) == 0);
  }
  // The descriptor opened to classify the entry is reused only for the same name and never for a
  // mount root, which the path below refuses.
  if (parent.entryFd.IsOpen() && parent.hostName == *host && parent.entryStatx && parentId &&
      !IsMountRoot(*parent.entryStatx, parentId->device)) {
    child.directoryId = IdentityOf(*parent.entryStatx);
    ReadAhead::Taken& taken = parent.entryTaken;
    if (taken.node) {
      child.readAheadNode = taken.node;
      child.reader.Preload(std::move(taken.records), taken.size, taken.complete);
    }
    // The node belongs to child now; left here, it would be forgotten by the parent's next
    // CloseEntry while child still uses it.
    taken = {};
    return std::move(parent.entryFd);
  }
  CountedFd fd = OpenBelow(parent, host->c_str());
  if (!fd.IsOpen())
    return {};
  const std::optional<struct statx> stx = StatxOfDescriptor(fd.get());
  // When the entry was classified under this name, the directory just opened must be that same
  // one; otherwise only the mount check applies.
  const bool classified = parent.examined && parent.entryStatx && parent.hostName == *host;
  if (!stx || !parentId || IsMountRoot(*stx, parentId->device) ||
      (classified && IdentityOf(*parent.entryStatx) != IdentityOf(*stx))) {
    // Closed first, so that the errno set by Refused is the last word.
    fd.Close();
    return Refused();
  }
  child.directoryId = IdentityOf(*stx);
  return fd;
}

CountedFd SearchChain::OpenOutermost(std::string_view directoryText, SearchState& search) {
  // An outermost search started while others are open shares their budget and leaves the limits
  // alone.
  if (open_.empty())
    BeginWalk();
  const std::optional<AnsiString> expanded = ExpandDrivePath(AnsiString(directoryText));
  if (!expanded)
    return Refused();
  search.name.assign(directoryText);
  // Three characters are just the drive letter, the colon and the separator.
  search.atDriveRoot = expanded->size() == 3;
  if (IsWorkingDirectory(*expanded))
    return Retrying(nullptr, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  const std::optional<std::string> host = HostPathOf(*expanded);
  if (!host)
    return Refused();
  return Retrying(nullptr, [&] { return OpenDirectory(*host, O_RDONLY); });
}
