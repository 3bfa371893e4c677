// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts command (its first word looked up in PATH) as a child process with in
// as its standard input and out as its standard output; in must not be 1 nor
// out 0. The child gets SIGTERM when the thread that started it ends, so that
// it never outlives a parent that is killed. Returns the child's process id, or
// -1 with error set to a message when it cannot be started or its program
// cannot be run.
pid_t StartChild(const std::vector<std::string>& command, int in, int out, std::string& error);
