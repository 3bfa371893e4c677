// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>

#include "host/fs/search/EntryClass.h"

// Opening a subdirectory the walk may read: the one place where a name
// becomes a directory descriptor, so that what an entry is classified as is
// what is read, and what is read is never a link or a mount point.
//
// Where the kernel has openat2, RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV |
// RESOLVE_NO_MAGICLINKS refuse a link (ELOOP) or a mount point (EXDEV) during
// the lookup itself, without a request to the mounted file system, so that a
// hung or dead mount never stalls a walk. Elsewhere O_NOFOLLOW refuses a link,
// and the statx of what was opened tells a mount root.

// What opening an entry as a subdirectory found.
struct OpenedSubdirectory {
  int fd = -1;  // open, the caller's to close; -1 when refused or failed
  // 0 when opened; EXDEV for a mount root, ELOOP for a link, ENOTDIR for no
  // directory; else the errno of the failed opening.
  int error = 0;
  // stat holds when statKnown: of fd when opened; when the opening failed
  // otherwise than for a mount root, of what a look by name found (no link
  // followed, no mount entered).
  bool statKnown = false;
  EntryStat stat;
};

// Opens name, an entry of the directory open as parentFd (on parentDevice),
// as a subdirectory of that file system, and classifies it. Blocks as long as
// the file system takes. Never throws.
OpenedSubdirectory OpenSubdirectory(int parentFd, dev_t parentDevice, const char* name);

// What opening name below parentFd gave (a descriptor, or minus the errno)
// as a classification, as OpenSubdirectory makes it: for openings done
// elsewhere, in a batch. Takes the descriptor. Never throws.
OpenedSubdirectory ClassifyOpening(int parentFd, dev_t parentDevice, const char* name, int result);

// The open_how that refuses links and mount points during a lookup. Never
// fails.
struct open_how NoLinksNoMounts();

// Opens name below parentFd as OpenSubdirectory does, and only when it is
// still the directory expected: a level of a walk takes its descriptor back
// only where its name still leads to what it read. Returns the descriptor, or
// -1 with errno set (ENOENT when the name leads elsewhere now). Never throws.
int ReopenSubdirectory(int parentFd, dev_t parentDevice, const char* name,
                       const DirectoryIdentity& expected);

// Opens path, names joined by "/", below the directory open as ancestorFd in
// one call: every step a subdirectory as above, never above ancestorFd, and
// the end the directory expected. Returns the descriptor, or -1 with errno
// set: ENOENT when the path leads elsewhere now, ENOSYS where the kernel has
// no openat2 (open step by step then). Never throws.
int OpenPathBelow(int ancestorFd, const char* path, const DirectoryIdentity& expected);

// A step down a path: a subdirectory's name and the directory it must be.
struct PathStep {
  const char* name;
  DirectoryIdentity identity;
};

// Opens the directory that count steps (at least one; step(i) gives the
// i-th, outermost first) lead to from the directory open as ancestorFd, on
// device: in one call by OpenPathBelow, or a step at a time by
// ReopenSubdirectory where the kernel has no openat2 or the path is longer
// than one call takes. Either way never above ancestorFd, never through a
// link or a mount point, and the end the directory expected. Returns the
// descriptor, or -1 with errno set (ENOENT when a step leads elsewhere now).
// Uses no heap: workers call it. Blocks as long as the file system takes.
// Never throws.
template <typename Step>
int OpenStepsBelow(int ancestorFd, dev_t device, size_t count, Step step) {
  char path[PATH_MAX];
  size_t length = 0;
  bool fits = true;
  for (size_t i = 0; i < count && fits; ++i) {
    const char* name = step(i).name;
    const size_t size = std::char_traits<char>::length(name);
    fits = length + size + 2 <= sizeof path;
    if (fits) {
      if (i > 0)
        path[length++] = '/';
      std::char_traits<char>::copy(path + length, name, size);
      length += size;
    }
  }
  if (fits) {
    path[length] = '\0';
    const int fd = OpenPathBelow(ancestorFd, path, step(count - 1).identity);
    if (fd >= 0 || errno != ENOSYS)
      return fd;
  }
  int parent = ancestorFd;
  for (size_t i = 0; i < count; ++i) {
    const PathStep at = step(i);
    const int next = ReopenSubdirectory(parent, device, at.name, at.identity);
    const int error = errno;
    if (parent != ancestorFd)
      close(parent);
    if (next < 0) {
      errno = error;
      return -1;
    }
    parent = next;
  }
  return parent;
}

// The flags openat2 takes to refuse links and mount points, and whether it
// may be used: false where the kernel has none, or a test wants the plain
// system calls alone (SetPlainSystemCalls). Never fails.
bool UseOpenat2();
