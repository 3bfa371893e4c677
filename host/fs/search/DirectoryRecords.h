// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// Reading a directory's records straight from the kernel, as getdents64 gives
// them: no stat, no allocation.

// One record: a name and its type.
struct DirectoryRecord {
  std::string_view name;  // NUL-terminated in the bytes it was read from
  unsigned char type;     // DT_* from the read; DT_UNKNOWN where the file system gives none
};

// Takes the first record off bytes as getdents64 fills them. Returns false
// when bytes are used up.
bool TakeRecord(std::string_view& bytes, DirectoryRecord& record);

// How a read of records ended.
struct RecordsRead {
  size_t size = 0;        // bytes of records read
  bool complete = false;  // they end the directory
  int error = 0;          // errno of a read that failed, which ends the directory too
  off_t resume = 0;       // where reading on starts, when not complete and asked for
};

// Reads the records of the directory open as fd, from where fd stands, into
// buffer (capacity bytes, at least kLargestRecord): until the directory ends,
// the buffer has no room for another record, or a read fails. Where
// endMarked, a read whose last record carries the file system's end marker
// ends the directory without a further call. Never fails; a failed read
// shows in error.
RecordsRead ReadRecords(int fd, char* buffer, size_t capacity, bool endMarked);

// Moves fd, a directory opened anew, to resume, where a read of it under
// another opening stopped. A FUSE file system may know only the offsets of
// the opening it gave them out on, and take a read of a fresh opening from
// any other offset for an error: sshfs stops, and its whole mount with it.
// There the fresh opening is read once from its start, into buffer
// (capacity bytes, the caller's), before it moves. Returns 0 or an errno
// value. Never throws.
int SeekRecords(int fd, off_t resume, char* buffer, size_t capacity);

// Whether a fresh opening of the directory open as fd moves to an offset
// that another opening gave out at no more cost than a move: not on FUSE,
// where SeekRecords reads the directory's start again. Never fails.
bool OffsetsOutliveTheOpening(int fd);

// Room for one record of the longest name.
constexpr size_t kLargestRecord = 512;

// Whether the file system of the directory open as fd marks the last record
// of a directory read, so that ReadRecords may trust the mark: ext4 reads a
// directory in hash order and gives the last record the offset
// 0x7fffffffffffffff, after which it reads nothing. Never fails.
bool MarksReadEnd(int fd);

// Whether looking a name up in a directory of the file system of the
// directory open as fd reads the blocks the directory's first records come
// from, into the cache that reading the records then finds them in: ext4,
// which reads a small directory's one block to find a name in it. Never fails.
bool LookupFetchesRecords(int fd);
