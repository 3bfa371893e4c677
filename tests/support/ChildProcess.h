// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs measure in a forked child process, so that nothing this process did
// before counts in what it measures, and returns the number it returned.
// Returns -1 when the child cannot be started or ends before it answers.
double InChildProcess(const std::function<double()>& measure);

// The growth of the peak memory (resident set) of a child process while body
// runs in it, in KiB. Returns -1 when it cannot be measured.
long PeakGrowthKb(const std::function<void()>& body);
