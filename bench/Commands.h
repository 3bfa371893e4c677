// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The command-line walkers that the benchmark measures against. A walker that
// cannot be run or fails has not walked what it was given, so neither
// function returns then: each exits the program with a message naming the
// command.

// Runs command (its first word looked up in PATH) with its output thrown away
// and returns how long it took in ms.
double TimeCommand(const std::vector<std::string>& command);

// Runs command and returns what it wrote to its standard output.
std::string CommandOutput(const std::vector<std::string>& command);

// The command as one line, its words separated by spaces.
std::string CommandLine(const std::vector<std::string>& command);
