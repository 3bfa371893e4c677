// SPDX-License-Identifier: GPL-3.0-or-later
// Counts how often the tree listing leaves the chosen folder on a share whose
// server follows links: while a user on the server swaps the tree's folders
// for links to a folder outside, over and over, the program lists the tree on
// the share N times and counts the listings that hold the outside folder's
// marker. It does so with the walk reading ahead always and never, each with
// sshfs's caches on (its defaults) and off, and prints "escapes_...: K/N" for
// each, and how long each took. A measurement, not a test: no client can keep
// such a server inside the folder.
//
// Each listing is a program's first, on a share of its own, mounted read-only
// at ${TMPDIR:-/var/tmp}/viduviza-bench/share through the benchmark's relay
// with --share-delay-ms (0.25 by default) each way: on a share that stays,
// sshfs would answer the listings of the next 20 seconds from what its cache
// read once, so they would count one race, not many.
//
//   viduviza_share_race [--walks N] [--share-delay-ms D]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>

#include "RaceFixture.h"
#include "ShareMount.h"
#include "WalkReadAhead.h"
#include "app/Form1.h"
#include "host/fs/Drives.h"
#include "host/runtime/HostStartup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SideProcess.h"

namespace {

// The path of a program built beside this one.
std::string BesideThisProgram(const char* name) {
  std::error_code error;
  return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name).string();
}

// Lists the tree of the share at root once, reading ahead as readAhead says,
// in a process of its own (one that never reads ahead can start no thread).
// Returns 1 when the listing held the marker, else 0; -1 when that process
// failed.
double ListsOutside(const std::string& root, WalkReadAhead readAhead, int argc, char** argv) {
  const ChildOutcome child = RunInChild([&]() -> QByteArray {
    QApplication app(argc, argv);
    StartHost();
    DriveTable table;
    table.roots[kDriveC] = root;
    InstallDriveTable(table);
    TForm1 form;
    form.DirLis->SetDirectory("C:\\tree");
    form.Rad1->SetItemIndex(0);
    if (!SetWalkReadAhead(readAhead)) {
      std::perror("cannot keep the walk from reading ahead");
      return "-1";
    }
    form.ButDurchsuchen->click();
    bool outside = false;
    form.Tree1->Items.ForEachInPreOrder(
        [&](TTreeNode node, int) { outside = outside || node.Text() == kRaceMarker; });
    return outside ? "1" : "0";
  });
  return child.ending == ChildEnding::kReturned ? child.output.toDouble() : -1;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int walks = 1000;
  double delayMs = 0.25;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--walks") == 0 && i + 1 < argc)
      walks = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--share-delay-ms") == 0 && i + 1 < argc)
      delayMs = std::max(0.0, std::atof(argv[++i]));
    else
      Fail(std::string("unknown argument ") + argv[i] +
           "; viduviza_share_race [--walks N] [--share-delay-ms D]");
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/viduviza-bench";
  const std::string served = MakeRaceFixture(base + "/share-race");
  const std::string root = base + "/share";
  struct Caching {
    const char* name;
    const char* options;
  };
  // Off: neither sshfs's cache of names, attributes and links nor the
  // kernel's of names and attributes.
  const Caching cachings[] = {
      {"on", "dir_cache=yes"},
      {"off", "dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0"}};
  struct Walk {
    const char* name;
    WalkReadAhead readAhead;
  };
  const Walk kinds[] = {{"read_ahead", WalkReadAhead::kAlways},
                        {"no_read_ahead", WalkReadAhead::kNever}};

  std::printf("walks: %d\n", walks);
  std::printf("share_delay_ms: %g\n", delayMs);
  for (const Caching& caching : cachings)
    std::printf("sshfs_cache_%s: %s\n", caching.name, caching.options);
  for (const Caching& caching : cachings) {
    for (const Walk& kind : kinds) {
      SideProcess user(SwapFoldersAndLinks, served + "/tree");
      if (!user.Ready())
        Fail("the process that swaps folders for links did not start");
      const auto start = std::chrono::steady_clock::now();
      int escapes = 0;
      for (int walk = 0; walk < walks; ++walk) {
        ShareMount mount(served, root, BesideThisProgram("viduviza_share_relay"), delayMs,
                         caching.options);
        const double outside = ListsOutside(root, kind.readAhead, argc, argv);
        if (outside < 0)
          Fail("the process of a listing failed");
        if (!mount.Answers())
          Fail("the share stopped answering during a listing");
        escapes += outside > 0;
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string report = user.Finish();
      if (!report.empty())
        Fail(report);
      std::printf("escapes_%s_cache_%s: %d/%d\n", kind.name, caching.name, escapes, walks);
      std::printf("seconds_%s_cache_%s: %.0f\n", kind.name, caching.name, seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
