// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Threads, rings and locks belong to the process that made them: a forked
// child must leave its parent's alone. This tells the two apart without a
// system call: the count of forks this process descends from, which a fork
// handler raises in each child. Never fails.
unsigned ForkGeneration();
