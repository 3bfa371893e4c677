// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>

// The descriptors this process holds open. Empty when /proc cannot be read.
std::set<int> OpenDescriptors();
