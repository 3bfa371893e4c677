// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DiskReadProbe.h"

#include <sys/resource.h>

namespace {

long BlocksReadByThisThread() {
  rusage usage{};
  // A failed query counts as 0, which never exceeds the stored count, so WentToDisk answers false.
  if (getrusage(RUSAGE_THREAD, &usage) != 0)
    return 0;
  return usage.ru_inblock;
}

}  // namespace

DiskReadProbe::DiskReadProbe() : blocksRead_(BlocksReadByThisThread()) {}

void DiskReadProbe::Start() {
  start_ = std::chrono::steady_clock::now();
}

bool DiskReadProbe::WentToDisk() {
  // A fast read returns before the kernel is asked, leaving blocksRead_ as it was until the next
  // slow one.
  if (std::chrono::steady_clock::now() - start_ <= kSlowRead)
    return false;
  const long blocks = BlocksReadByThisThread();
  const bool read = blocks > blocksRead_;
  blocksRead_ = blocks;
  return read;
}
