// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The benchmark's folders, made once per size and kept for later runs.
struct BenchFixture {
  std::string tree;   // about 111,000 (or 1.1 million) directories
  std::string files;  // 100,000 (or 1 million) files
  long directories = 0;
  long fileCount = 0;
};

// Makes (or finds, when an earlier run completed it) the fixture below base:
// a tree of fan-out 10 and depth levels with three files per directory, 1%
// dot names, mixed case and a few symbolic links; and a folder of fileCount
// files. Exits the program with a message when the disk refuses.
BenchFixture MakeBenchFixture(const std::string& base, int levels, long fileCount);
