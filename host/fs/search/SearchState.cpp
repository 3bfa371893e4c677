// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SearchState.h"

#include <dirent.h>
#include <fcntl.h>

#include "host/fs/DriveNames.h"
#include "host/fs/search/AttributeBits.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/fs/search/SearchChain.h"

// Steps an open search through its directory and works out the attributes of the entry it stands
// on in two stages. Advance reads a record, settles the bits that the read alone tells and tests
// the word against the excluded bits. The word stays bound to this search, so ResolveWord can
// supply the whole of it later from EntryStatx, whose result is kept until Advance moves on.
void SearchState::SettleFromRead(AttributeWord& word) {
  const SettledBits settled = WordFromRead(hostName, type);
  word.state_ = this;
  word.settledMask_ = settled.mask;
  word.settledBits_ = settled.bits;
}

void SearchState::Unbind(AttributeWord& word) {
  word.state_ = nullptr;
}

const DirectoryIdentity* SearchState::DirectoryId() {
  // Only a success is kept; after a null the next call tries again.
  if (!directoryId) {
    if (reader.fd() < 0)
      return nullptr;
    const std::optional<struct statx> stx = StatxOfDescriptor(reader.fd());
    if (!stx)
      return nullptr;
    directoryId = IdentityOf(*stx);
  }
  return &*directoryId;
}

// A possible directory is opened to be classified: what its word says then
// holds for the very directory a search of it will read, whatever is renamed,
// swapped or mounted meanwhile. Anything else is looked at by name.
const struct statx* SearchState::EntryStatx() {
  // A failed look counts too: examined with an empty entryStatx answers null without asking the
  // file system again.
  if (examined)
    return entryStatx ? &*entryStatx : nullptr;
  examined = true;
  if (type == DT_DIR || type == DT_UNKNOWN) {
    ReadAhead& readAhead = chain.readAhead();
    if (readAheadNode &&
        readAhead.Take(readAheadNode, hostName, entryTaken, entryStatx.emplace())) {
      entryFd = chain.Adopt(*this, entryTaken.fd);
      return &*entryStatx;
    }
    // emplace() has already engaged the optional, so after a failed Take an unfilled statx would
    // pass for a result.
    entryStatx.reset();
    chain.waitProbe.Start();
    entryFd = chain.OpenBelow(*this, hostName.data());
    if (entryFd.IsOpen())
      entryStatx = StatxOfDescriptor(entryFd.get());
    readAhead.CountWalkRead(chain.waitProbe.Waited().count() > 0);
    if (chain.readAheadAlways)
      readAhead.Engage();
    if (entryStatx)
      return &*entryStatx;
    // Neither opening nor statx gave an answer, so the entry is let go before it is looked at by
    // name.
    chain.CloseEntry(*this);
  }
  if (!chain.Resume(*this))
    return nullptr;
  struct statx stx {};
  // A link is classified as a link (reparse point), never as what it points
  // at.
  if (statx(reader.fd(), hostName.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWalkStatxFields,
            &stx) != 0) {
    return nullptr;
  }
  entryStatx = stx;
  return &*entryStatx;
}

int SearchState::ResolveWord() {
  if (IsDotEntry())
    return WordOfDotEntry(DirectoryId());
  const struct statx* stx = EntryStatx();
  bool linkToDirectory = false;
  if (stx && S_ISLNK(stx->stx_mode)) {
    // Flags 0 make fstatat follow the link; a dangling one fails and counts as no link to a
    // directory.
    struct stat target {};
    linkToDirectory =
        fstatat(reader.fd(), hostName.data(), &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  return WordOfEntry(hostName, type, stx, linkToDirectory, DirectoryId());
}

int SearchState::Advance(TSearchRec& rec) {
  if (reader.fd() < 0 && !chain.Resume(*this))
    return errno;
  DirectoryRecord read;
  for (;;) {
    if (const int error = reader.Next(read))
      return error;
    hostName = read.name;
    if (atDriveRoot && IsDotEntry())
      continue;
    type = read.type;
    // What was learned of the previous entry must go before the word is bound to the new one, or
    // EntryStatx would answer with the old statx.
    entryStatx.reset();
    chain.CloseEntry(*this);
    examined = false;
    SettleFromRead(rec.Attr);
    if ((rec.Attr & excluded) != 0)
      continue;
    AssignDriveName(rec.Name, hostName);
    return 0;
  }
}
