// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Whether bytes of memory can be had now, found by taking them and giving them
// back, before they are handed to code that does not survive a failed
// allocation (Qt). Never fails.
bool MemoryAvailable(size_t bytes);
