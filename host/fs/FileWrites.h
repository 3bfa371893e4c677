// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The three ways a save's bytes reach a file. Each returns false when not every
// byte could be written; errno then tells why. None of them throws.

// Writes all count bytes at the descriptor's offset, going on after interrupted
// and short writes. Returns false when a write fails.
bool WriteAll(int fd, const char* data, size_t count);

// Replaces the bytes of the regular file open as fd by data, in place, so that
// its owner, mode, links and attributes stay. Room for the new bytes is reserved
// first: a full disk fails before an old byte is touched (a file system that
// cannot reserve room is written without it). Then the bytes are written from
// the start, the file is cut to their length and synced. Returns false when any
// step fails.
bool OverwriteInPlace(int fd, const char* data, size_t count);

// Writes all count bytes to a FIFO or device opened with O_NONBLOCK. A reader
// that takes no byte for a few seconds ends the write, so a stalled reader
// cannot hang the program; a reader that has gone ends it at once (no SIGPIPE).
// Returns false then, and when a write fails.
bool WriteWithDeadline(int fd, const char* data, size_t count);
