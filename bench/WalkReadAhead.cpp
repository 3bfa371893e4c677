// SPDX-License-Identifier: GPL-3.0-or-later
#include "WalkReadAhead.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <bit>
#include <cerrno>
#include <cstddef>

#include "host/fs/search/DirectorySearch.h"

namespace {

// Makes every later attempt of this process to start a thread fail, as on a
// system out of threads: clone3 is "not there", so that the C library falls
// back to clone, and clone refuses a thread with EAGAIN. New processes may
// still be started. Not a defence, only a fault made on purpose.
bool ForbidThreads() {
  static_assert(std::endian::native == std::endian::little, "reads the low half of clone's flags");
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The low half of clone's flags, on a little-endian machine.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool SetWalkReadAhead(WalkReadAhead readAhead) {
  SetTestReadAhead(readAhead == WalkReadAhead::kAlways ? TestReadAhead::kAsOnADisk
                                                       : TestReadAhead::kAsTheProgramRuns);
  return readAhead == WalkReadAhead::kAlways || ForbidThreads();
}
