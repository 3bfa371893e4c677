// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// What reading a subdirectory ahead of the walk gave.
struct SubdirectoryRead {
  int fd = -1;  // the subdirectory, open; the caller's to close. -1: refused or failed
  struct statx stx {};
  size_t size = 0;        // bytes of records read into the caller's buffer
  bool complete = false;  // they hold every entry
};

// The records a subdirectory read ahead gets at most; a larger directory is
// read on by the walk.
constexpr size_t kReadAheadRecordBytes = 32 * 1024;

// Opens the subdirectory name below the directory open as parentFd (of device
// parentDevice) without following a link, classifies it from the descriptor
// opened, and reads its first records into buffer (kReadAheadRecordBytes).
// Refuses, with fd -1 and nothing read, what the walk would never enter: a
// link or anything else that is no directory, and a mount root (another file
// system, which may be slow or hang). A failed read stops reading: the walk
// reads on and meets the error itself. Blocks as long as the file system
// takes; touches nothing but its arguments, so a worker thread may call it.
SubdirectoryRead ReadSubdirectory(int parentFd, dev_t parentDevice, const char* name, char* buffer);
