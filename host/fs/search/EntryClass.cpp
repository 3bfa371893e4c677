// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/EntryClass.h"

#include <dirent.h>
#include <sys/sysmacros.h>

#include "host/fs/search/AttributeBits.h"

namespace {

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

int HiddenBit(std::string_view name) {
  return !name.empty() && name[0] == '.' ? faHidden : 0;
}

}  // namespace

DirectoryIdentity IdentityOf(const struct statx& stx) {
  return {makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino, stx.stx_mode};
}

std::optional<struct statx> StatxOfDescriptor(int fd) {
  struct statx stx {};
  if (statx(fd, "", AT_EMPTY_PATH, kWalkStatxFields, &stx) != 0)
    return std::nullopt;
  return stx;
}

bool IsMountRoot(const struct statx& stx, dev_t parentDevice) {
  // The attribute bit means something only where the mask says it is supported; otherwise a change
  // of device marks the mount.
  if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return makedev(stx.stx_dev_major, stx.stx_dev_minor) != parentDevice;
}

SettledBits WordFromRead(std::string_view hostName, unsigned char type) {
  // Tested before HiddenBit, which would mark these names hidden for their leading dot.
  if (IsDotName(hostName))
    return {~faReadOnly, faDirectory};
  const int hidden = HiddenBit(hostName);
  switch (type) {
    case DT_DIR:
      return {~(faReadOnly | faReparsePoint), faDirectory | hidden};
    case DT_LNK:
      // The link's target decides between directory and archive, so both stay open, while
      // read-only is settled as clear: WordOfEntry never sets it for a link.
      return {~(faDirectory | faArchive), faReparsePoint | hidden};
    case DT_UNKNOWN:
      return {~(faReadOnly | faDirectory | faArchive | faReparsePoint), hidden};
    default:
      return {~faReadOnly, faArchive | hidden};
  }
}

int WordOfDotEntry(const DirectoryIdentity* searched) {
  // Read-only means that no write bit is set for owner, group or others: 0555 is read-only, 0755
  // is not.
  return faDirectory | (searched && (searched->mode & 0222) == 0 ? faReadOnly : 0);
}

int WordOfEntry(std::string_view hostName, unsigned char type, const struct statx* stx,
                bool linkToDirectory, const DirectoryIdentity* searched) {
  const int hidden = HiddenBit(hostName);
  // Without a statx a link counts as a file, so DT_LNK gives faArchive | faReparsePoint, and
  // read-only stays clear for every type.
  if (!stx)
    return hidden | (type == DT_DIR ? faDirectory : faArchive) |
           (type == DT_LNK ? faReparsePoint : 0);
  const bool link = S_ISLNK(stx->stx_mode);
  const bool directory = link ? linkToDirectory : S_ISDIR(stx->stx_mode);
  // A directory .cache of mode 0555 that is no mount root ends up as faHidden | faDirectory |
  // faReadOnly, 2 + 16 + 1 = 19.
  int word = hidden | (directory ? faDirectory : faArchive);
  if (!link && (stx->stx_mode & 0222) == 0)
    word |= faReadOnly;
  if (link || (directory && searched && IsMountRoot(*stx, searched->device)))
    word |= faReparsePoint;
  return word;
}
