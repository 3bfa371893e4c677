// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>

// The descriptors this process holds open. Empty when /proc cannot be read.
std::set<int> OpenDescriptors();

// The descriptors this process holds open below its soft RLIMIT_NOFILE, found
// without opening one, so also where the process may open no more. Every
// descriptor opened from now on is among them. Asks for each number below the
// limit: for a process whose limit was lowered. Empty when the limit cannot
// be read.
std::set<int> OpenDescriptorsBelowLimit();
