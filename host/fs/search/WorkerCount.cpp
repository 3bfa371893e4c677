// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/WorkerCount.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

// Works out how many read-ahead workers to run from the cores, the waits seen in reads and the
// room left. The cores give a base, which waits can only raise and the window and both amounts of
// room can only lower, so memory has the last word. The two queries measure such room and return 0
// for no known bound, not for no room.
size_t WorkerCount::Wanted(size_t cores, std::chrono::microseconds shortestWait, size_t window,
                           uint64_t addressSpaceLeft, uint64_t memoryAvailable) {
  size_t wanted = std::min(cores > 1 ? cores - 1 : 0, kMostForCores);
  if (shortestWait.count() > 0) {
    // The division drops the remainder: 1000 us gives 20 workers, 120 us gives 2, which the clamp
    // raises to 16.
    const auto forWait = static_cast<size_t>(shortestWait / kWaitPerWorker);
    wanted = std::max(wanted, std::clamp(forWait, kFewestForWaits, kMostWorkers));
  }
  wanted = std::min(wanted, std::max<size_t>(window / 2, 1));
  // 80 MiB of room allows 10 workers, and less than 8 MiB allows none.
  for (const uint64_t room : {addressSpaceLeft, memoryAvailable}) {
    if (room > 0)
      wanted = std::min<uint64_t>(wanted, room / 8 / kBytesPerWorker);
  }
  return wanted;
}

uint64_t WorkerCount::AddressSpaceLeft() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 0;
  // Stays 0 when statm cannot be read; the whole limit then counts as left.
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%lu", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  const uint64_t mapped =
      static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Nothing left still bounds the workers, to none.
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 1;
}

uint64_t WorkerCount::MemoryAvailable() {
  FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (!meminfo)
    return 0;
  char line[128];
  uint64_t available = 0;
  while (std::fgets(line, sizeof line, meminfo)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      available = kb * 1024;
      break;
    }
  }
  std::fclose(meminfo);
  return available;
}
