// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SearchLevel.h"

#include <new>

namespace {

// Searches closed, their memory for the next: as many as a walk is deep.
struct FreeSearch {
  FreeSearch* next;
};
FreeSearch* g_free = nullptr;

}  // namespace

void* SearchLevel::operator new(size_t size) {
  if (size != sizeof(SearchLevel) || !g_free)
    return ::operator new(size);
  FreeSearch* search = g_free;
  g_free = search->next;
  return search;
}

void SearchLevel::operator delete(void* memory) noexcept {
  if (!memory)
    return;
  static_assert(sizeof(SearchLevel) >= sizeof(FreeSearch));
  g_free = new (memory) FreeSearch{g_free};
}
