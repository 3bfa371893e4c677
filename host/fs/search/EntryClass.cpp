// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/EntryClass.h"

#include <dirent.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "host/fs/search/AttributeBits.h"

namespace {

// Turns what is known of an entry into attribute bits, paired with a mask of the bits that are
// certain; a bit outside the mask is left clear. WordFromRead settles what the name and the read's
// type tell, and WordFromOpening what an attempt to open the entry adds, falling back on
// WordFromRead where that tells little. WordOfEntry and WordOfDotEntry give whole words. No state
// is kept between calls.
bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

int HiddenBit(std::string_view name) {
  return !name.empty() && name[0] == '.' ? faHidden : 0;
}

}  // namespace

EntryStat StatOf(const struct statx& stx) {
  EntryStat stat;
  stat.inode = stx.stx_ino;
  stat.size = stx.stx_size;
  stat.mtime = stx.stx_mtime.tv_sec;
  stat.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  stat.mode = stx.stx_mode;
  // The attribute counts only where the mask says it was reported; otherwise the device comparison
  // in IsMountRoot is left to decide.
  stat.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                   (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return stat;
}

std::optional<struct statx> StatxOfDescriptor(int fd) {
  struct statx stx {};
  if (statx(fd, "", AT_EMPTY_PATH, kWalkStatxFields, &stx) != 0)
    return std::nullopt;
  return stx;
}

bool IsMountRoot(const EntryStat& stat, dev_t parentDevice) {
  // Both tests are needed: a bind mount from the same file system has the parent's device number,
  // so only the flag shows it.
  return stat.mountRoot || stat.device != parentDevice;
}

SettledBits WordFromRead(std::string_view hostName, unsigned char type) {
  // Comes before HiddenBit, which would call "." and ".." hidden for their leading dot.
  if (IsDotName(hostName))
    return {~faReadOnly, faDirectory};
  const int hidden = HiddenBit(hostName);
  switch (type) {
    case DT_DIR:
      return {~(faReadOnly | faReparsePoint), faDirectory | hidden};
    case DT_LNK:
      // A link's faReadOnly is settled as clear, in line with WordOfEntry, which never sets it for
      // a link.
      return {~(faDirectory | faArchive), faReparsePoint | hidden};
    case DT_UNKNOWN:
      return {~(faReadOnly | faDirectory | faArchive | faReparsePoint), hidden};
    default:
      return {~faReadOnly, faArchive | hidden};
  }
}

SettledBits WordFromOpening(std::string_view hostName, unsigned char type, int error,
                            const EntryStat* stat, dev_t parentDevice) {
  const int hidden = HiddenBit(hostName);
  // Success requires stat to be non-null. Mode 0555 has no write bit, so the word is 16 | 1 = 17.
  if (error == 0)
    return {~0, faDirectory | hidden | ((stat->mode & 0222) == 0 ? faReadOnly : 0)};
  // Whether a mount root is read-only is the mounted file system's to say,
  // which is not asked unless the whole word is wanted.
  if (error == EXDEV)
    return {~faReadOnly, faDirectory | faReparsePoint | hidden};
  // A link is a link whatever it points at, which is looked at only when the
  // whole word is wanted.
  if ((stat && S_ISLNK(stat->mode)) || (!stat && error == ELOOP))
    return WordFromRead(hostName, DT_LNK);
  // Links have returned above, so passing false for linkToDirectory loses nothing.
  if (stat)
    return {~0, WordOfEntry(hostName, type, stat, false, &parentDevice)};
  if (error == ENOTDIR)
    return {~(faReadOnly | faReparsePoint), faArchive | hidden};
  // Whatever the read said, what could not be looked at is not entered.
  const SettledBits read = WordFromRead(hostName, type);
  // A DT_DIR entry that failed with EACCES gets 16 | 1024 = 1040, so comparing its word with
  // faDirectory is false.
  return {read.mask | faReparsePoint, read.bits | faReparsePoint};
}

int WordOfDotEntry(const uint32_t* searchedMode) {
  return faDirectory | (searchedMode && (*searchedMode & 0222) == 0 ? faReadOnly : 0);
}

int WordOfEntry(std::string_view hostName, unsigned char type, const EntryStat* stat,
                bool linkToDirectory, const dev_t* searchedDevice) {
  const int hidden = HiddenBit(hostName);
  // Without a stat the type must do: DT_REG gives plain faArchive, while a type that could lead to
  // a directory also gets faReparsePoint.
  if (!stat) {
    const bool mayLead = type == DT_DIR || type == DT_UNKNOWN || type == DT_LNK;
    return hidden | (type == DT_DIR ? faDirectory : faArchive) | (mayLead ? faReparsePoint : 0);
  }
  const bool link = S_ISLNK(stat->mode);
  const bool directory = link ? linkToDirectory : S_ISDIR(stat->mode);
  int word = hidden | (directory ? faDirectory : faArchive);
  if (!link && (stat->mode & 0222) == 0)
    word |= faReadOnly;
  // A null searchedDevice skips the mount root test, leaving links alone to set the bit.
  if (link || (directory && searchedDevice && IsMountRoot(*stat, *searchedDevice)))
    word |= faReparsePoint;
  return word;
}
