// SPDX-License-Identifier: GPL-3.0-or-later
#include "RaceFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int kPairs = 8;

[[noreturn]] void Fail(const std::string& what, const std::error_code& error) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), error.message().c_str());
  std::exit(1);
}

}  // namespace

std::string MakeRaceFixture(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path served = fs::path(base) / "served";
  const fs::path outside = fs::path(base) / "outside";
  std::error_code error;
  fs::remove_all(base, error);
  if (error)
    Fail("cannot remove " + base, error);
  fs::create_directories(outside / kRaceMarker, error);
  if (error)
    Fail("cannot make " + outside.string(), error);
  for (int i = 0; i < kPairs; ++i) {
    const fs::path tree = served / "tree";
    const std::string n = std::to_string(i);
    fs::create_directories(tree / ("d" + n) / "inside", error);
    if (!error)
      fs::create_directory_symlink(outside, tree / ("l" + n), error);
    if (error)
      Fail("cannot make the pair " + n + " in " + tree.string(), error);
  }
  return served.string();
}

void SwapFoldersAndLinks(const char* tree, int up, int down) {
  const int dir = open(tree, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || write(up, "+", 1) != 1)
    return;
  std::vector<std::string> folders, links;
  for (int i = 0; i < kPairs; ++i) {
    folders.push_back("d" + std::to_string(i));
    links.push_back("l" + std::to_string(i));
  }
  pollfd stop{down, POLLIN, 0};
  while (poll(&stop, 1, 0) == 0) {
    for (int i = 0; i < kPairs; ++i) {
      if (renameat2(dir, folders[i].c_str(), dir, links[i].c_str(), RENAME_EXCHANGE) != 0) {
        const std::string report = "cannot swap " + folders[i] + ": " + std::strerror(errno);
        (void)!write(up, report.data(), report.size());
        return;
      }
    }
  }
}
