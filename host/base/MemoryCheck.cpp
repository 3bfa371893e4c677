// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/MemoryCheck.h"

#include <cstdlib>

bool MemoryAvailable(size_t bytes) {
  // Volatile, so that the compiler keeps the allocation it could prove unused.
  void* volatile taken = std::malloc(bytes);
  if (!taken)
    return false;
  std::free(taken);
  return true;
}
