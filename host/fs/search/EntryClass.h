// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

// Classifying a directory entry: its attribute word from what the directory
// read says of it and, where that leaves bits open, from its statx. No file is
// opened here.

// The statx fields taken of every entry and directory the walk opens.
constexpr unsigned kWalkStatxFields =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;

// What the walk keeps of an entry's statx.
struct EntryStat {
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds
  dev_t device = 0;
  uint32_t mode = 0;
  bool mountRoot = false;  // statx says it is the root of a mount
};

// What stx says of an entry. Never fails.
EntryStat StatOf(const struct statx& stx);

// Where a directory's bytes live: what reopening it must find again.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// The identity stat describes. Never fails.
inline DirectoryIdentity IdentityOf(const EntryStat& stat) {
  return {stat.device, stat.inode};
}

// The statx of an open descriptor; nothing when the kernel cannot give it.
std::optional<struct statx> StatxOfDescriptor(int fd);

// Whether stat, of a directory, is the root of a mount (bind mounts
// included): as statx says, or, where the kernel cannot say, a device other
// than parentDevice's.
bool IsMountRoot(const EntryStat& stat, dev_t parentDevice);

// Bits of a word that are known, and their values.
struct SettledBits {
  int mask = 0;
  int bits = 0;
};

// What the directory read alone tells of the word of the entry hostName of
// type (DT_*): a file's word is whole but for read-only, a directory's but for
// read-only and reparse point. "." and ".." are directories. Never fails.
SettledBits WordFromRead(std::string_view hostName, unsigned char type);

// What opening the entry hostName of type as a subdirectory told of its word:
// error is 0 when it opened as a directory of its parent's file system (stat
// then describes it), EXDEV for a mount root, ELOOP for a link, ENOTDIR for
// no directory; for any other error, stat (when known) is what a look by name
// found, on parentDevice. An entry whose classification failed is never a
// plain directory: it counts as a reparse point. Never fails.
SettledBits WordFromOpening(std::string_view hostName, unsigned char type, int error,
                            const EntryStat* stat, dev_t parentDevice);

// The word of "." or "..": a directory, read-only as the searched directory
// is (mode; unknown counts as writable). Never fails.
int WordOfDotEntry(const uint32_t* searchedMode);

// The whole word of the entry hostName of type, from its stat taken without
// following a link (null when it could not be taken: the read's type decides
// then, and what may be a directory or a link counts as a reparse point, never
// a plain directory), whether a link points at a directory, and the device of the
// searched directory (null when unknown: no mount root is told then). Never
// fails.
int WordOfEntry(std::string_view hostName, unsigned char type, const EntryStat* stat,
                bool linkToDirectory, const dev_t* searchedDevice);
