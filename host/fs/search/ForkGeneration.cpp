// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ForkGeneration.h"

#include <pthread.h>

#include <atomic>

namespace {

std::atomic<unsigned> g_generation = 0;

void InChild() {
  g_generation.fetch_add(1, std::memory_order_relaxed);
}

// Registered before main, so that no fork can come first.
const int g_registered = pthread_atfork(nullptr, nullptr, &InChild);

}  // namespace

unsigned ForkGeneration() {
  (void)g_registered;
  return g_generation.load(std::memory_order_relaxed);
}
