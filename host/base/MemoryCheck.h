// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// Makes sure that bytes of memory can be had now, by taking them and giving
// them back, before they are handed to code that does not survive a failed
// allocation (Qt). Throws std::bad_alloc when they cannot.
void RequireMemory(size_t bytes);
