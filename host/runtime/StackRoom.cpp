// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/StackRoom.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr rlim_t kWantedStack = rlim_t{64} << 20;

// The lowest address the main thread's stack may grow to, read once.
const char* StackFloor() {
  static const char* floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
      return static_cast<const char*>(nullptr);
    void* low = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return static_cast<const char*>(low);
  }();
  return floor;
}

}  // namespace

size_t StackRoomLeft() {
  const char here = 0;
  const char* floor = StackFloor();
  if (!floor)
    return SIZE_MAX;  // not known: nothing to refuse on a guess
  return &here > floor ? static_cast<size_t>(&here - floor) : 0;
}

void RaiseStackLimit() {
  struct rlimit stack {};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= kWantedStack)
    return;
  stack.rlim_cur = std::min(kWantedStack, stack.rlim_max);
  setrlimit(RLIMIT_STACK, &stack);
}
