// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/DirectorySearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "host/base/Exceptions.h"
#include "host/fs/DirectoryPrefetch.h"
#include "host/fs/DirectoryReader.h"
#include "host/fs/DiskReadProbe.h"
#include "host/fs/DriveNames.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/PosixDirectory.h"

namespace {

// What every pattern ends in: the last "\\" of the directory and "*.*".
constexpr std::string_view kPatternTail = "\\*.*";
constexpr unsigned kStatxFields = DirectoryPrefetch::kStatxFields;
// The subdirectories read ahead of a walk at most, when the descriptor budget
// allows: enough to keep the prefetch's workers and the disk busy.
constexpr size_t kPrefetchWindow = 128;

// Where a directory's bytes live: what reopening it must find again.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
};

Identity IdentityOf(const struct statx& stx) {
  return {makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino, stx.stx_mode};
}

std::optional<struct statx> StatxOfDescriptor(int fd) {
  struct statx stx {};
  if (statx(fd, "", AT_EMPTY_PATH, kStatxFields, &stx) != 0)
    return std::nullopt;
  return stx;
}

bool IsMountRoot(const struct statx& stx, const Identity& parent) {
  if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return makedev(stx.stx_dev_major, stx.stx_dev_minor) != parent.device;
}

[[noreturn]] void OutOfDescriptors() {
  throw EOutOfResources("Das System kann die Datei nicht öffnen.");
}

}  // namespace

struct SearchState {
  explicit SearchState(int descriptor) : reader(descriptor) {}

  DirectoryReader reader;  // owns the searched directory's descriptor, or has given it up
  // The search whose directory this one's was opened in, and its name there
  // (drive form); an outermost search has none and keeps its path as given.
  SearchState* parent = nullptr;
  AnsiString name;
  AnsiString pattern;  // as given to FindFirst; shares its bytes with the caller's text
  size_t level = 0;    // index among the open searches
  bool atDriveRoot = false;
  int excluded = 0;                             // attribute bits that pass an entry over
  mutable std::optional<Identity> directoryId;  // of the searched directory, read on first need
  // Stands for the searched directory in the prefetch: its subdirectories
  // scheduled there are opened through reader's descriptor. Null when none is.
  DirectoryPrefetch::Node* prefetch = nullptr;

  // The current entry.
  std::string_view hostName;  // in the reader's buffer, NUL-terminated, until the next read
  unsigned char type = DT_UNKNOWN;
  mutable std::optional<struct statx> entryStatx;  // read on first need
  // The entry opened as a directory to read its word, kept for the search
  // that enters it next; -1 when it was not opened. When a worker opened it,
  // also its first records and its node in the prefetch.
  mutable int entryFd = -1;
  mutable DirectoryPrefetch::Taken entryPrefetched;
  mutable bool examined = false;

  static void Detach(AttributeWord& word) { word.state_ = nullptr; }

  bool IsDotEntry() const { return hostName == "." || hostName == ".."; }

  void CloseEntry() const;
  const Identity* DirectoryId() const;
  const struct statx* EntryStatx() const;
  int ResolveWord() const;
  int Advance(TSearchRec& rec);

  // What the directory read alone tells of the word.
  void SettleFromRead(AttributeWord& word) const {
    word.state_ = this;
    if (IsDotEntry()) {
      word.settledMask_ = ~faReadOnly;
      word.settledBits_ = faDirectory;
      return;
    }
    const int hidden = hostName[0] == '.' ? faHidden : 0;
    switch (type) {
      case DT_DIR:
        word.settledMask_ = ~(faReadOnly | faReparsePoint);
        word.settledBits_ = faDirectory | hidden;
        break;
      case DT_LNK:
        word.settledMask_ = ~(faDirectory | faArchive);
        word.settledBits_ = faReparsePoint | hidden;
        break;
      case DT_UNKNOWN:
        word.settledMask_ = ~(faReadOnly | faDirectory | faArchive | faReparsePoint);
        word.settledBits_ = hidden;
        break;
      default:
        word.settledMask_ = ~faReadOnly;
        word.settledBits_ = faArchive | hidden;
        break;
    }
  }
};

namespace {

// The walk: the open searches, outermost first, the descriptors they hold and
// the prefetch working ahead of them. A walk holds one search per level; when
// the descriptors it may hold run out, the outer levels give theirs up and
// take them back, one level at a time, as the walk returns to them. So no depth
// is ever out of reach for want of descriptors. Every descriptor of a search is
// opened and closed here, so the count of those held stays exact; the
// prefetch's share of the budget is held back from the searches.
class OpenSearches {
 public:
  // The subdirectories of the searches, opened, classified and read ahead.
  DirectoryPrefetch prefetch;
  // Whether the walk's own opening of a subdirectory waited for the disk,
  // which engages the prefetch.
  DiskReadProbe diskProbe;
  bool readAheadAlways = false;

  SearchState* Innermost() const { return open_.empty() ? nullptr : open_.back(); }

  void Push(SearchState* state) {
    if (open_.empty()) {
      const size_t total = Budget();
      const size_t share = std::min(kPrefetchWindow, total / 4);
      prefetch.SetWindow(share);
      budget_ = total - share;
    }
    state->level = open_.size();
    open_.push_back(state);
  }

  // Forgets a search that is closing and closes its descriptors. Before its
  // own goes, the search it was opened in takes one back through it if it gave
  // its own up: one step up the tree, however deep.
  void Remove(SearchState* state) {
    ReleaseEntry(*state);
    prefetch.Forget(state->prefetch);
    state->prefetch = nullptr;
    SearchState* parent = state->parent;
    if (parent && parent->reader.fd() < 0 && state->reader.fd() >= 0)
      ReattachThroughChild(*parent, *state);
    if (state->reader.fd() >= 0) {
      state->reader.Close();
      --held_;
    }
    if (!open_.empty() && open_.back() == state) {
      open_.pop_back();
      return;
    }
    open_.erase(std::remove(open_.begin(), open_.end(), state), open_.end());
    for (size_t i = 0; i < open_.size(); ++i) {
      open_[i]->level = i;
      if (open_[i]->parent == state)
        open_[i]->parent = nullptr;
    }
  }

  // Opens name (a host name) below the directory of search as a directory,
  // never following a link. Returns the descriptor, or -1 with errno set.
  // Throws EOutOfResources when the process has run out of descriptors and none
  // can be freed.
  int OpenBelow(SearchState& search, const char* name) {
    if (!Attach(search))
      return -1;
    return Retrying(&search, [&] {
      return openat(search.reader.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
  }

  // Calls open for a descriptor, after freeing one of an outer level (never
  // keep's) when the walk holds all it may, and again whenever the process has
  // run out, at last after the prefetch gave back all it holds. Returns what
  // open returns. Throws EOutOfResources when the process has run out and none
  // can be freed.
  template <typename Open>
  int Retrying(const SearchState* keep, Open open) {
    while (held_ >= budget_ && FreeOne(keep)) {
    }
    for (;;) {
      const int fd = open();
      if (fd >= 0) {
        ++held_;
        return fd;
      }
      if ((errno != EMFILE && errno != ENFILE) ||
          !(FreeOne(keep) || prefetch.GiveBackDescriptors())) {
        if (errno == EMFILE || errno == ENFILE)
          OutOfDescriptors();
        return -1;
      }
    }
  }

  // Counts fd, taken over from the prefetch for search, among those held,
  // first freeing one of an outer level when the walk holds all it may.
  void Adopt(const SearchState* search) {
    while (held_ >= budget_ && FreeOne(search)) {
    }
    ++held_;
  }

  // Closes the descriptor of search's current entry and forgets what was
  // prefetched for it. Never fails.
  void ReleaseEntry(const SearchState& search) {
    if (search.entryPrefetched.node) {
      prefetch.Forget(search.entryPrefetched.node);
      search.entryPrefetched = {};
    }
    Release(search.entryFd);
  }

  // Closes a descriptor that Retrying opened; does nothing for -1.
  void Release(int& fd) {
    if (fd < 0)
      return;
    close(fd);
    fd = -1;
    --held_;
  }

  // Makes sure search holds its descriptor, taking it back through the nearest
  // ancestor that holds one. Returns false (errno set) when that fails or the
  // directory found there is not the one searched before (moved or replaced).
  bool Attach(SearchState& search) {
    if (search.reader.fd() >= 0)
      return true;
    std::vector<SearchState*> chain{&search};
    while (chain.back()->reader.fd() < 0) {
      if (!chain.back()->parent) {
        errno = ENOENT;
        return false;
      }
      chain.push_back(chain.back()->parent);
    }
    for (size_t i = chain.size() - 1; i-- > 0;) {
      SearchState& level = *chain[i];
      const SearchState& above = *chain[i + 1];
      const std::optional<std::string> host = HostNameOf(level.name);
      if (!host) {
        errno = ENOENT;
        return false;
      }
      const int fd = Retrying(&above, [&] {
        return openat(above.reader.fd(), host->c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
      if (fd < 0 || !Reattach(level, fd))
        return false;
    }
    return true;
  }

 private:
  // The descriptors a walk may hold at once: half of what the process may open,
  // the rest left for everything else.
  static size_t Budget() {
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
      return 1024;
    return std::max<size_t>(8, files.rlim_cur / 2);
  }

  // Gives up the descriptor of the outermost search but one that holds one,
  // never the innermost's nor keep's; the search goes on from its read buffer
  // and takes a descriptor back when it needs one. Returns false when there is
  // none to give up.
  bool FreeOne(const SearchState* keep) {
    const size_t end = open_.size() - std::min<size_t>(open_.size(), 1);
    for (size_t n = 0; n + 1 < end; ++n) {
      const size_t i = 1 + (freeHint_ - 1 + n) % (end - 1);
      SearchState& s = *open_[i];
      if (&s == keep || s.reader.fd() < 0 || !s.DirectoryId())
        continue;
      ReleaseEntry(s);
      prefetch.Forget(s.prefetch);
      s.prefetch = nullptr;
      Detach(s);
      freeHint_ = i;
      return true;
    }
    return false;
  }

  void Detach(SearchState& search) {
    if (search.reader.fd() < 0)
      return;
    search.reader.Detach();
    --held_;
  }

  bool Reattach(SearchState& search, int fd) {
    const std::optional<struct statx> stx = StatxOfDescriptor(fd);
    if (!stx || !search.directoryId || IdentityOf(*stx) != *search.directoryId) {
      Release(fd);
      errno = ENOENT;
      return false;
    }
    if (const int error = search.reader.Attach(fd)) {
      --held_;  // closed by the reader
      errno = error;
      return false;
    }
    freeHint_ = std::max<size_t>(1, search.level);
    return true;
  }

  void ReattachThroughChild(SearchState& parent, const SearchState& child) {
    const int fd = openat(child.reader.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return;
    ++held_;
    Reattach(parent, fd);
  }

  std::vector<SearchState*> open_;
  size_t held_ = 0;
  size_t budget_ = 1024;
  size_t freeHint_ = 1;  // where the search for a descriptor to free starts
};

// The walk's state, one for the process, as the header describes: every
// FindFirst, FindNext and FindClose goes through it.
OpenSearches openSearches;

}  // namespace

void SearchState::CloseEntry() const {
  openSearches.ReleaseEntry(*this);
}

const Identity* SearchState::DirectoryId() const {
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
const struct statx* SearchState::EntryStatx() const {
  if (examined)
    return entryStatx ? &*entryStatx : nullptr;
  examined = true;
  if (type == DT_DIR || type == DT_UNKNOWN) {
    if (prefetch &&
        openSearches.prefetch.Take(prefetch, hostName, entryPrefetched, entryStatx.emplace())) {
      entryFd = entryPrefetched.fd;
      openSearches.Adopt(this);
      return &*entryStatx;
    }
    entryStatx.reset();
    openSearches.diskProbe.Start();
    entryFd = openSearches.OpenBelow(const_cast<SearchState&>(*this), hostName.data());
    if (entryFd >= 0)
      entryStatx = StatxOfDescriptor(entryFd);
    openSearches.prefetch.CountWalkRead(openSearches.diskProbe.WentToDisk());
    if (openSearches.readAheadAlways)
      openSearches.prefetch.Engage();
    if (entryStatx)
      return &*entryStatx;
    if (entryFd >= 0)
      CloseEntry();
  }
  if (!openSearches.Attach(const_cast<SearchState&>(*this)))
    return nullptr;
  struct statx stx {};
  if (statx(reader.fd(), hostName.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxFields,
            &stx) != 0) {
    return nullptr;
  }
  entryStatx = stx;
  return &*entryStatx;
}

int SearchState::ResolveWord() const {
  if (IsDotEntry()) {
    const Identity* st = DirectoryId();
    return faDirectory | (st && (st->mode & 0222) == 0 ? faReadOnly : 0);
  }
  const int hidden = hostName[0] == '.' ? faHidden : 0;
  const struct statx* stx = EntryStatx();
  if (!stx)
    return hidden | (type == DT_DIR ? faDirectory : faArchive) |
           (type == DT_LNK ? faReparsePoint : 0);
  const bool link = S_ISLNK(stx->stx_mode);
  bool directory = S_ISDIR(stx->stx_mode);
  if (link) {
    struct stat target {};
    directory = fstatat(reader.fd(), hostName.data(), &target, 0) == 0 && S_ISDIR(target.st_mode);
  }
  int word = hidden | (directory ? faDirectory : faArchive);
  if (!link && (stx->stx_mode & 0222) == 0)
    word |= faReadOnly;
  const Identity* parent = DirectoryId();
  if (link || (directory && parent && IsMountRoot(*stx, *parent)))
    word |= faReparsePoint;
  return word;
}

// Reads up to the next entry the mask lets through. Returns 0 or an errno value.
int SearchState::Advance(TSearchRec& rec) {
  if (reader.fd() < 0 && !openSearches.Attach(*this))
    return errno;
  DirectoryRecord read;
  for (;;) {
    if (const int error = reader.Next(read))
      return error;
    hostName = read.name;
    if (atDriveRoot && IsDotEntry())
      continue;
    type = read.type;
    entryStatx.reset();
    CloseEntry();
    examined = false;
    SettleFromRead(rec.Attr);
    if ((rec.Attr & excluded) != 0)
      continue;
    AssignDriveName(rec.Name, hostName);
    return 0;
  }
}

namespace {

// Whether text is the directory that search reads: its names matched from the
// end up the chain of searches, so no search keeps a whole path.
bool IsDirectoryOf(std::string_view text, const SearchState* search) {
  for (; search->parent; search = search->parent) {
    const std::string_view name = search->name;
    if (text.size() <= name.size() || !text.ends_with(name) ||
        text[text.size() - name.size() - 1] != '\\') {
      return false;
    }
    text.remove_suffix(name.size() + 1);
    if (search->parent->atDriveRoot)
      text = std::string_view(text.data(), text.size() + 1);  // a root keeps its "\"
  }
  return text == search->name;
}

// Whether name can be a subdirectory's name in a path.
bool IsChildName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos;
}

// The name of the subdirectory of the innermost open search that pattern (a
// drive path ending in "\*.*") names, if it names one. A pattern built from
// the innermost search's own, as a walk builds it, is told by how it was built,
// at the cost of the name alone; any other is compared byte by byte.
std::optional<std::string> ChildOfInnermost(const AnsiString& pattern) {
  const SearchState* innermost = openSearches.Innermost();
  if (!innermost)
    return std::nullopt;
  // The innermost search's pattern is its directory with the last "\\", then
  // "*.*"; a subdirectory's is that directory, a name and kPatternTail.
  const AnsiString& own = innermost->pattern;
  if (const auto appended = pattern.AppendedTo(own, own.size() - (kPatternTail.size() - 1))) {
    std::string_view name = *appended;
    if (!name.ends_with(kPatternTail))
      return std::nullopt;
    name.remove_suffix(kPatternTail.size());
    return IsChildName(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  std::string_view directory = std::string_view(pattern);
  directory.remove_suffix(kPatternTail.size());
  const size_t cut = directory.rfind('\\');
  if (cut == std::string_view::npos || !IsChildName(directory.substr(cut + 1)))
    return std::nullopt;
  const std::string_view parent = directory.substr(0, innermost->atDriveRoot ? cut + 1 : cut);
  if (!IsDirectoryOf(parent, innermost))
    return std::nullopt;
  return std::string(directory.substr(cut + 1));
}

// Opens the subdirectory name (drive form) of the innermost search: the
// descriptor its classification opened when it is the current entry, else a
// new one that must be a directory of the same file system and no mount root.
int OpenChild(std::string_view name, SearchState& child) {
  OpenSearches& searches = openSearches;
  SearchState& parent = *searches.Innermost();
  const std::optional<std::string> host = HostNameOf(name);
  if (!host) {
    errno = ENOENT;
    return -1;
  }
  child.parent = &parent;
  child.name.assign(name);
  // A walk goes down: what it will enter next is read ahead meanwhile.
  if (parent.reader.fd() >= 0) {
    parent.prefetch =
        searches.prefetch.Schedule(parent.prefetch, parent.reader.fd(), parent.reader.Unread(),
                                   (parent.excluded & faHidden) == 0);
  }
  const Identity* parentId = parent.DirectoryId();
  if (parent.entryFd >= 0 && parent.hostName == *host && parent.entryStatx && parentId &&
      !IsMountRoot(*parent.entryStatx, *parentId)) {
    child.directoryId = IdentityOf(*parent.entryStatx);
    const int fd = parent.entryFd;
    parent.entryFd = -1;
    DirectoryPrefetch::Taken& taken = parent.entryPrefetched;
    if (taken.node) {
      child.prefetch = taken.node;
      child.reader.Preload(std::move(taken.records), taken.size, taken.complete);
    }
    taken = {};
    return fd;
  }
  int fd = searches.OpenBelow(parent, host->c_str());
  if (fd < 0)
    return -1;
  const std::optional<struct statx> stx = StatxOfDescriptor(fd);
  const bool classified = parent.examined && parent.entryStatx && parent.hostName == *host;
  if (!stx || !parentId || IsMountRoot(*stx, *parentId) ||
      (classified && IdentityOf(*parent.entryStatx) != IdentityOf(*stx))) {
    searches.Release(fd);
    errno = ENOENT;
    return -1;
  }
  child.directoryId = IdentityOf(*stx);
  return fd;
}

// Opens an outermost search: the working directory itself when the path names
// it, so the folder searched is the one that was entered, not whatever its path
// leads to now.
int OpenOutermost(std::string_view directoryText, SearchState& search) {
  const std::optional<AnsiString> expanded = ExpandDrivePath(AnsiString(directoryText));
  if (!expanded) {
    errno = ENOENT;
    return -1;
  }
  search.name.assign(directoryText);
  search.atDriveRoot = expanded->size() == 3;
  OpenSearches& searches = openSearches;
  if (IsWorkingDirectory(*expanded))
    return searches.Retrying(nullptr, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  const std::optional<std::string> host = HostPathOf(*expanded);
  if (!host) {
    errno = ENOENT;
    return -1;
  }
  return searches.Retrying(nullptr, [&] { return OpenDirectory(*host, O_RDONLY); });
}

}  // namespace

bool AttributeWord::operator==(int word) const {
  if (((word ^ settledBits_) & settledMask_) != 0)
    return false;
  return Value() == word;
}

int AttributeWord::operator&(int bits) const {
  if ((bits & ~settledMask_) == 0)
    return settledBits_ & bits;
  return Value() & bits;
}

int AttributeWord::Value() const {
  if (settledMask_ != ~0) {
    settledBits_ = state_ ? state_->ResolveWord() : settledBits_ & settledMask_;
    settledMask_ = ~0;
  }
  return settledBits_;
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
TSearchRec& TSearchRec::operator=(TSearchRec&& other) noexcept {
  FindClose(*this);
  Name = std::move(other.Name);
  Attr = other.Attr;
  FindHandle = std::move(other.FindHandle);
  return *this;
}
TSearchRec::~TSearchRec() {
  FindClose(*this);
}

uint32_t TSearchRec::Size() const {
  const struct statx* stx = FindHandle ? FindHandle->EntryStatx() : nullptr;
  return stx ? static_cast<uint32_t>(stx->stx_size) : 0;
}

uint32_t TSearchRec::Time() const {
  const struct statx* stx = FindHandle ? FindHandle->EntryStatx() : nullptr;
  if (!stx)
    return 0;
  const time_t seconds = stx->stx_mtime.tv_sec;
  struct tm t {};
  if (!localtime_r(&seconds, &t) || t.tm_year < 80)
    return 0;
  const uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  const uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  return (date << 16) | time;
}

int FindFirst(const AnsiString& Path, int Attr, TSearchRec& F) {
  FindClose(F);
  if (!Path.ends_with(kPatternTail))
    return EINVAL;
  auto state = std::make_unique<SearchState>(-1);
  state->pattern = Path;
  errno = 0;
  const std::optional<std::string> child = ChildOfInnermost(Path);
  int fd;
  if (child) {
    fd = OpenChild(*child, *state);
  } else {
    const std::string_view directory =
        std::string_view(Path).substr(0, Path.size() - (kPatternTail.size() - 1));
    fd = OpenOutermost(WithoutTrailingSeparator(directory), *state);
  }
  if (fd < 0)
    return errno ? errno : ENOENT;
  state->reader.Attach(fd);
  state->excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  openSearches.Push(state.get());
  const int result = state->Advance(F);
  if (result != 0) {
    openSearches.Remove(state.get());
    SearchState::Detach(F.Attr);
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
  openSearches.Remove(F.FindHandle.get());
  F.FindHandle.reset();
  SearchState::Detach(F.Attr);
}

void SetReadAheadAlways(bool always) {
  openSearches.readAheadAlways = always;
}
