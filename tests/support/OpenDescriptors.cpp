// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenDescriptors.h"

#include <dirent.h>

#include <cstdlib>

// Collects the numeric entry names of /proc/self/fd, skipping the dot entries.
std::set<int> OpenDescriptors() {
  std::set<int> held;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* d = readdir(dir)) {
      if (d->d_name[0] != '.')
        held.insert(std::atoi(d->d_name));
    }
    // Must come before closedir, since dirfd needs the stream still open.
    held.erase(dirfd(dir));  // the listing's own
    closedir(dir);
  }
  return held;
}
