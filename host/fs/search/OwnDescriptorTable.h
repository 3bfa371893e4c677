// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A thread's own table of descriptors. Every opening and closing takes the
// kernel's lock on the table it goes into; threads that each open and close
// a directory every few microseconds in one table spend a third of their time
// waiting for it. A table of the thread's own holds a handle on the process,
// through which the thread takes in what it needs from the process's table
// (TakeFromProcess).
//
// The calling thread only; its table stays its own until it ends.

// What TakeOwnDescriptorTable gave: whether the thread's table is its own,
// and its handle on the process there (-1 where it could not be had).
struct OwnDescriptorTable {
  bool own = false;
  int processFd = -1;
};

// Gives the calling thread a table of its own, with nothing open in it but
// the standard input, output and error and its handle on the process.
// Leaves the thread in the process's table where the kernel cannot give one
// or empty it; where it cannot give the handle, the table is the thread's
// own and processFd -1. Never fails.
OwnDescriptorTable TakeOwnDescriptorTable();

// Takes the descriptor fd of the process's table into the calling thread's
// own, whose handle on the process is processFd: the same open directory,
// closed on exec. Returns the new descriptor, or -1 with errno set.
int TakeFromProcess(int processFd, int fd);
