// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/PlainSystemCalls.h"

#include <atomic>

#include "host/fs/search/DirectorySearch.h"

namespace {

// Workers read it too.
std::atomic<bool> g_plain = false;

}  // namespace

bool PlainSystemCalls() {
  return g_plain.load(std::memory_order_relaxed);
}

void SetPlainSystemCalls(bool plain) {
  // Relaxed order carries the flag alone: anything else written before this call needs its own
  // synchronisation to be visible to workers.
  g_plain.store(plain, std::memory_order_relaxed);
}
