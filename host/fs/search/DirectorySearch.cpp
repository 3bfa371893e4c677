// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DirectorySearch.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "host/fs/DriveNames.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/search/ChildPattern.h"
#include "host/fs/search/PackedTime.h"
#include "host/fs/search/SearchChain.h"
#include "host/fs/search/SearchLevel.h"
#include "host/fs/search/WorkerCount.h"

namespace {

// The walk's state, one for the process, as the header describes: every
// FindFirst, FindNext and FindClose goes through it.
SearchChain openSearches;

// Moves rec to search's next entry: its name, and its word as far as it is
// known without reading more. Returns 0 or an errno value. Throws as
// SearchChain::Advance.
int Advance(SearchLevel& search, TSearchRec& rec) {
  // On an error rec.Name still holds the previous entry's name.
  if (const int error = openSearches.Advance(search))
    return error;
  AssignDriveName(rec.Name, search.entryName);
  return 0;
}

}  // namespace

bool AttributeWord::operator==(int word) {
  // The XOR leaves the bits that differ and the mask drops those not yet known, so one known
  // difference answers without reading. A plain file has faArchive (32) settled; against
  // faDirectory (16) that leaves 48, and the answer is false.
  if (((word ^ settledBits_) & settledMask_) != 0)
    return false;
  // What opening the entry tells first: for a mount root, say, that it is
  // one, without asking the mounted volume what the whole word would.
  Refine();
  if (((word ^ settledBits_) & settledMask_) != 0)
    return false;
  return Value() == word;
}

int AttributeWord::operator&(int bits) {
  // Only an asked bit outside the mask costs a reading. Once refined, a mount root lacks
  // faReadOnly alone, so asking for faReparsePoint does not go on to Value().
  if ((bits & ~settledMask_) != 0)
    Refine();
  if ((bits & ~settledMask_) == 0)
    return settledBits_ & bits;
  return Value() & bits;
}

void AttributeWord::Refine() {
  if (settledMask_ == ~0 || !level_)
    return;
  const SettledBits settled = openSearches.SettleEntry(*level_);
  settledMask_ = settled.mask;
  settledBits_ = settled.bits;
}

int AttributeWord::Value() {
  if (settledMask_ != ~0) {
    // Without a level the search is closed, and bits never settled become clear. The full mask set
    // next makes the answer final, so later questions read nothing.
    settledBits_ = level_ ? openSearches.ResolveWord(*level_) : settledBits_ & settledMask_;
    settledMask_ = ~0;
  }
  return settledBits_;
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& other) noexcept {
  // Takes this record's own search out of the chain before its level is replaced. Attr's pointer
  // stays good through the move below, because moving FindHandle leaves the level at the same
  // address.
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
  const EntryStat* stat = FindHandle ? openSearches.EntryStatOf(*FindHandle) : nullptr;
  // The cast keeps the low 32 bits: a size of 5368709120 comes back as 1073741824.
  return stat ? static_cast<uint32_t>(stat->size) : 0;
}

uint32_t TSearchRec::Time() {
  const EntryStat* stat = FindHandle ? openSearches.EntryStatOf(*FindHandle) : nullptr;
  return stat ? PackedLocalTime(stat->mtime) : 0;
}

int FindFirst(const AnsiString& Path, int Attr, TSearchRec& F) {
  // Must precede the Innermost() call below: a search still open in a reused F would otherwise be
  // taken as the possible parent. It also means that every failure below leaves F with no open
  // search.
  FindClose(F);
  if (!Path.ends_with(kPatternTail))
    return EINVAL;
  auto search = std::make_unique<SearchLevel>();
  search->pattern = Path;
  // The four bits make up the 30 of the mask rule. faAnyFile (63) leaves 0, so nothing is passed
  // over; faDirectory alone leaves 14, which passes over hidden entries but not directories.
  search->excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  errno = 0;
  const std::optional<std::string> child = ChildOfSearch(Path, openSearches.Innermost());
  int error;
  if (child) {
    error = openSearches.OpenChild(*child, *search);
  } else {
    // Drops "*.*" but keeps the last "\\": "C:\\a\\*.*" gives "C:\\a\\".
    const std::string_view directory =
        std::string_view(Path).substr(0, Path.size() - (kPatternTail.size() - 1));
    error = openSearches.OpenOutermost(WithoutTrailingSeparator(directory), *search);
  }
  if (error != 0)
    return error;
  // From here on, each way out without success must remove the level from the chain, because
  // search destroys it on return or throw.
  openSearches.Push(*search);
  int result;
  try {
    result = Advance(*search, F);
  } catch (...) {
    openSearches.Remove(*search);
    throw;
  }
  if (result != 0) {
    openSearches.Remove(*search);
    return result;
  }
  const SettledBits settled = openSearches.Settled(*search);
  F.Attr.level_ = search.get();
  F.Attr.settledMask_ = settled.mask;
  F.Attr.settledBits_ = settled.bits;
  F.FindHandle = std::move(search);
  return 0;
}

int FindNext(TSearchRec& F) {
  if (!F.FindHandle)
    return EBADF;
  if (const int error = Advance(*F.FindHandle, F))
    return error;
  // The whole word is replaced at each step, since a question about the previous entry may have
  // widened its mask.
  const SettledBits settled = openSearches.Settled(*F.FindHandle);
  F.Attr.level_ = F.FindHandle.get();
  F.Attr.settledMask_ = settled.mask;
  F.Attr.settledBits_ = settled.bits;
  return 0;
}

void FindClose(TSearchRec& F) {
  if (!F.FindHandle)
    return;
  // The chain lets go of the level before it is destroyed. Clearing level_ afterwards makes Attr
  // answer from its settled bits alone.
  openSearches.Remove(*F.FindHandle);
  F.FindHandle.reset();
  F.Attr.level_ = nullptr;
}

void SetTestReadAhead(TestReadAhead readAhead) {
  using std::chrono::microseconds;
  constexpr microseconds kForDisk = WorkerCount::kWaitPerWorker;
  constexpr microseconds kForShare = WorkerCount::kMostWorkers * WorkerCount::kWaitPerWorker;
  // Any value other than the two test settings puts this back to zero.
  openSearches.readAheadAsFor = readAhead == TestReadAhead::kAsOnAShare  ? kForShare
                                : readAhead == TestReadAhead::kAsOnADisk ? kForDisk
                                                                         : microseconds::zero();
}
