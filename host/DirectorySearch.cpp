/*
 * Searches a directory for all its entries and works out their attributes as late as possible.
 * FindFirst opens the directory into a SearchState, and Advance moves it to the next entry the
 * mask admits, for FindNext as well. The record's AttributeWord starts with the bits the directory
 * read settles and points back to the state, which asks the kernel for the rest only when a caller
 * needs them. Attributes, Size and Time therefore describe the entry the search stands on. Open
 * searches share one unlocked list, so they belong on one thread.
 */
#include "DirectorySearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "DirectoryReader.h"
#include "DriveNames.h"
#include "Drives.h"
#include "PosixDirectory.h"

struct SearchState {
  explicit SearchState(int descriptor) : reader(descriptor) {}

  DirectoryReader reader;  // owns the searched directory's descriptor
  AnsiString directory;    // absolute drive path, without "\" unless a root
  bool atDriveRoot = false;
  int excluded = 0;  // attribute bits that pass an entry over

  // The current entry.
  std::string_view hostName;  // in the reader's buffer, NUL-terminated, until the next read
  unsigned char type = DT_UNKNOWN;
  mutable std::optional<struct statx> entry;  // read on first need
  mutable std::optional<struct stat> self;    // the searched directory, read on first need

  // Must follow whenever the state goes away; the word then answers from its settled bits instead
  // of reaching into a destroyed search.
  static void Detach(AttributeWord& word) { word.state_ = nullptr; }

  bool IsDotEntry() const { return hostName == "." || hostName == ".."; }

  const struct stat* Self() const {
    if (!self) {
      struct stat st {};
      if (fstat(reader.fd(), &st) != 0)
        return nullptr;
      self = st;
    }
    return &*self;
  }

  // Describes a link itself, not its target, and triggers no automount. The pointer holds until
  // Advance moves on; a failure gives null and is not remembered, so the next call asks again.
  const struct statx* Entry() const {
    if (!entry) {
      struct statx stx {};
      if (statx(reader.fd(), hostName.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &stx) != 0) {
        return nullptr;
      }
      entry = stx;
    }
    return &*entry;
  }

  // Where the kernel does not report mount roots, a device number differing from the searched
  // directory's tells one. That fallback misses a bind mount from the same file system.
  bool IsMountRoot(const struct statx& stx) const {
    if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
      return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    const struct stat* parent = Self();
    return parent && makedev(stx.stx_dev_major, stx.stx_dev_minor) != parent->st_dev;
  }

  // What the directory read alone tells of the word.
  void SettleFromRead(AttributeWord& word) const {
    // A bit set in settledMask_ means its value in settledBits_ is final. ResolveWord must agree
    // with these bits, because comparisons may be answered from them alone.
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
        // Only the target tells whether a link counts as a directory or a file. Read-only is
        // settled as clear, since ResolveWord never sets it for links.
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

  int ResolveWord() const {
    if (IsDotEntry()) {
      const struct stat* st = Self();
      return faDirectory | (st && (st->st_mode & 0222) == 0 ? faReadOnly : 0);
    }
    const int hidden = hostName[0] == '.' ? faHidden : 0;
    const struct statx* stx = Entry();
    // The entry may have vanished since the read, so the type from the directory read has to do,
    // with no claim about read-only.
    if (!stx)
      return hidden | (type == DT_DIR ? faDirectory : faArchive) |
             (type == DT_LNK ? faReparsePoint : 0);
    const bool link = S_ISLNK(stx->stx_mode);
    bool directory = S_ISDIR(stx->stx_mode);
    if (link) {
      struct stat target {};
      // Flags of 0 follow the link. A dangling one fails here and counts as a file.
      directory = fstatat(reader.fd(), hostName.data(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    int word = hidden | (directory ? faDirectory : faArchive);
    // Read-only means that nobody has a write bit: 0444 qualifies, 0644 leaves 0200 and does not.
    if (!link && (stx->stx_mode & 0222) == 0)
      word |= faReadOnly;
    if (link || (directory && IsMountRoot(*stx)))
      word |= faReparsePoint;
    return word;
  }

  // Reads up to the next entry the mask lets through. Returns 0 or an errno value.
  int Advance(TSearchRec& rec) {
    DirectoryReader::Entry read;
    for (;;) {
      if (const int error = reader.Next(read))
        return error;
      hostName = read.name;
      if (atDriveRoot && IsDotEntry())
        continue;
      type = read.type;
      // The cached statx belongs to the previous entry and must go before the mask test below,
      // which may resolve the word. That test costs a system call only for links and unknown
      // types, and only when directories are excluded.
      entry.reset();
      SettleFromRead(rec.Attr);
      if ((rec.Attr & excluded) != 0)
        continue;
      AssignDriveName(rec.Name, hostName);
      return 0;
    }
  }
};

namespace {

constexpr char kPattern[] = "*.*";

// Open searches, innermost last: a search of a subdirectory of the innermost
// one opens it relative to that one, so the kernel walks one name, not the path.
std::vector<const SearchState*>& OpenSearches() {
  static std::vector<const SearchState*> searches;
  return searches;
}

// The name of the subdirectory of the innermost open search that directory
// (a drive path ending in "\") names, if it names one.
std::optional<std::string_view> ChildOfInnermost(std::string_view directory) {
  const auto& open = OpenSearches();
  if (open.empty())
    return std::nullopt;
  // With "C:\music" open, "C:\music\rock\" has start 9 and yields "rock". The checks below turn
  // away the parent itself, a sibling such as "C:\musical\" and anything deeper; those take the
  // full path.
  const AnsiString& parent = open.back()->directory;
  const size_t start = parent.size() + (parent.back() == '\\' ? 0 : 1);
  if (directory.size() <= start + 1 || directory.compare(0, parent.size(), parent) != 0)
    return std::nullopt;
  if (parent.back() != '\\' && directory[parent.size()] != '\\')
    return std::nullopt;
  const std::string_view name = directory.substr(start, directory.size() - start - 1);
  if (name.find('\\') != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  return name;
}

// Opens the directory of a search; a subdirectory of the innermost open search
// relative to it, so the kernel walks one name instead of the whole path.
int OpenSearchDirectory(std::string_view directoryText, AnsiString& directory) {
  if (const auto name = ChildOfInnermost(directoryText)) {
    directory.assign(directoryText.substr(0, directoryText.size() - 1));
    const std::optional<std::string> host = HostNameOf(*name);
    if (!host)
      return -1;
    return openat(OpenSearches().back()->reader.fd(), host->c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  const std::optional<AnsiString> expanded = ExpandDrivePath(AnsiString(directoryText));
  if (!expanded)
    return -1;
  directory = *expanded;
  const std::optional<std::string> host = HostPathOf(directory);
  if (!host)
    return -1;
  return OpenDirectory(*host, O_RDONLY);
}

}  // namespace

// A differing settled bit decides at once; only a word that agrees on all of them has to be
// resolved.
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

// Resolves at most once per entry, as the full mask marks the word final. A detached word reads
// its unsettled bits as 0.
int AttributeWord::Value() const {
  if (settledMask_ != ~0) {
    settledBits_ = state_ ? state_->ResolveWord() : settledBits_ & settledMask_;
    settledMask_ = ~0;
  }
  return settledBits_;
}

TSearchRec::TSearchRec() = default;
TSearchRec::TSearchRec(TSearchRec&&) noexcept = default;
// The state stays at its address when the handle moves, so the pointers in Attr and in the list of
// open searches remain good.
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

// Keeps the low 32 bits: a file of 5 GiB reports 1 GiB. Gives 0 without an open search or when
// statx fails.
uint32_t TSearchRec::Size() const {
  const struct statx* stx = FindHandle ? FindHandle->Entry() : nullptr;
  return stx ? static_cast<uint32_t>(stx->stx_size) : 0;
}

uint32_t TSearchRec::Time() const {
  const struct statx* stx = FindHandle ? FindHandle->Entry() : nullptr;
  if (!stx)
    return 0;
  const time_t seconds = stx->stx_mtime.tv_sec;
  struct tm t {};
  if (!localtime_r(&seconds, &t) || t.tm_year < 80)
    return 0;
  // Packed DOS format in local time, with years counted from 1980 and seconds halved to fit five
  // bits. Year 44, month 3, day 15 gives 0x586F; 13:45:30 gives 0x6DAF.
  const uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  const uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  return (date << 16) | time;
}

int FindFirst(const AnsiString& Path, int Attr, TSearchRec& F) {
  FindClose(F);
  // For "C:\music\*.*" cut is 9, just past the last backslash. A path shorter than the pattern
  // gives 0 and is refused.
  const size_t cut = Path.size() - std::min(Path.size(), sizeof kPattern - 1);
  if (Path.compare(cut, AnsiString::npos, kPattern) != 0 || cut == 0 || Path[cut - 1] != '\\') {
    return EINVAL;
  }
  AnsiString directory;
  // Opening can also fail on a name that does not convert, without any system call; errno then
  // stays 0 and ENOENT is returned.
  errno = 0;
  const int fd = OpenSearchDirectory(std::string_view(Path).substr(0, cut), directory);
  if (fd < 0)
    return errno ? errno : ENOENT;

  auto state = std::make_unique<SearchState>(fd);
  state->directory = std::move(directory);
  state->atDriveRoot = state->directory.size() == 3;
  // Only these four attributes can keep an entry out; read-only or archive entries pass whatever
  // Attr says.
  state->excluded = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const int result = state->Advance(F);
  if (result != 0) {
    // The state dies on return and was never listed, so F needs no FindClose after a failure.
    SearchState::Detach(F.Attr);
    return result;
  }
  OpenSearches().push_back(state.get());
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
  auto& open = OpenSearches();
  // Removed by value because searches may be closed in any order. This must precede the reset, or
  // the list would keep a dangling pointer.
  open.erase(std::remove(open.begin(), open.end(), F.FindHandle.get()), open.end());
  F.FindHandle.reset();
  SearchState::Detach(F.Attr);
}
