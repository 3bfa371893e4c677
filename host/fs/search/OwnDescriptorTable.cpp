// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/OwnDescriptorTable.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

int OpenProcessHandle() {
  return static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
}

}  // namespace

OwnDescriptorTable TakeOwnDescriptorTable() {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer takes a descriptor's number for one object of the whole
  // process, so the same number in two tables reads to it as a race: under
  // it, the thread stays in the process's table.
  return {};
#endif
  // Without close_range the copy could not be emptied, and without a handle
  // nothing could be taken in: ask before unsharing. The range holds no
  // descriptor, so nothing is closed.
  const int probe = OpenProcessHandle();
  if (probe < 0)
    return {};
  close(probe);
  if (close_range(UINT_MAX, UINT_MAX, 0) != 0 || unshare(CLONE_FILES) != 0)
    return {};
  // The table is a copy of the process's: none of those may stay open here,
  // or a pipe the process closes would never see its end. Standard input,
  // output and error stay, which the process keeps for its life, so that
  // what the thread has to say on a crash reaches the error output.
  close_range(STDERR_FILENO + 1, UINT_MAX, 0);
  return {true, OpenProcessHandle()};
}

int TakeFromProcess(int processFd, int fd) {
  return static_cast<int>(syscall(SYS_pidfd_getfd, processFd, fd, 0));
}
