// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/MemoryCheck.h"

#include <cstdlib>
#include <new>

void RequireMemory(size_t bytes) {
  // Volatile, so that the compiler keeps the allocation it could prove unused.
  void* volatile taken = std::malloc(bytes);
  if (!taken)
    throw std::bad_alloc();
  std::free(taken);
}
