// SPDX-License-Identifier: GPL-3.0-or-later
// The FIFO readers of tests/support/SideProcess.h.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tests/support/SideProcess.h"

namespace {

// Opens a FIFO for reading with room for one page only, so that a writer
// fills it soon.
int OpenSmallFifo(const char* path) {
  const int fifo = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo >= 0 && fcntl(fifo, F_SETPIPE_SZ, 4096) < 0) {
    close(fifo);
    return -1;
  }
  return fifo;
}

}  // namespace

void StalledReader(const char* path, int up, int down) {
  if (OpenSmallFifo(path) < 0 || write(up, "r", 1) != 1)
    return;
  WaitForEnd(down);
}

void QuittingReader(const char* path, int up, int down) {
  const int fifo = OpenSmallFifo(path);
  if (fifo < 0 || write(up, "r", 1) != 1)
    return;
  pollfd ready[2] = {{fifo, POLLIN, 0}, {down, POLLIN, 0}};
  char byte;
  if (poll(ready, 2, -1) > 0 && (ready[0].revents & POLLIN) && read(fifo, &byte, 1) == 1)
    close(fifo);
  WaitForEnd(down);
}
