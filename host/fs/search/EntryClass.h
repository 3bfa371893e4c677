// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

// Classifying a directory entry: its attribute word from what the directory
// read says of it and, where that leaves bits open, from its statx. No file is
// opened here.

// The statx fields taken of every entry and directory the walk opens.
constexpr unsigned kWalkStatxFields =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;

// Where a directory's bytes live: what reopening it must find again.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  bool operator==(const DirectoryIdentity& o) const {
    return device == o.device && inode == o.inode;
  }
};

// The identity stx describes. Never fails.
DirectoryIdentity IdentityOf(const struct statx& stx);

// The statx of an open descriptor; nothing when the kernel cannot give it.
std::optional<struct statx> StatxOfDescriptor(int fd);

// Whether stx, of a directory, is the root of a mount (bind mounts included):
// as statx says, or, where the kernel cannot say, a device other than
// parentDevice's.
bool IsMountRoot(const struct statx& stx, dev_t parentDevice);

// Bits of a word that are known, and their values.
struct SettledBits {
  int mask = 0;
  int bits = 0;
};

// What the directory read alone tells of the word of the entry hostName of
// type (DT_*): a file's word is whole but for read-only, a directory's but for
// read-only and reparse point. "." and ".." are directories. Never fails.
SettledBits WordFromRead(std::string_view hostName, unsigned char type);

// The word of "." or "..": a directory, read-only as the searched directory
// is (unknown counts as writable). Never fails.
int WordOfDotEntry(const DirectoryIdentity* searched);

// The whole word of the entry hostName of type, from its statx taken without
// following a link (null when it could not be taken: the read's type alone
// decides then), whether a link points at a directory, and the identity of
// the searched directory (null when unknown: no mount root is told then).
// Never fails.
int WordOfEntry(std::string_view hostName, unsigned char type, const struct statx* stx,
                bool linkToDirectory, const DirectoryIdentity* searched);
