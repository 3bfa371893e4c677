// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the two listings against the best command-line walkers and the
// text widget's own floor, in one run on one fixture, and prints the figures
// as "name: value" lines, the last being the verdict, which is also the exit
// status (0 pass, 1 fail or no figures). --bfs names the bfs to compare
// against and --bfs-jobs the thread counts to run it with (-jN for each N of
// a list such as 1,2,8,16,64); each ratio is against its fastest setting.
// bfs runs twice: bare (-type d), and printing what the tree lists, to the
// line. --cold drops the page cache before every timed run of a walker or a
// listing, as a first listing after boot meets it (root only). --share mounts
// a smaller fixture read-only as a network share, sshfs speaking to
// sftp-server through a relay that delays every byte by --share-delay-ms
// (0.25 by default) each way, and runs the walkers and both listings on it;
// the floor stays the widget's own.
//
//   viduviza_bench [--large | --share [--share-delay-ms D]] [--rounds N]
//                  [--bfs PATH] [--bfs-jobs N[,N...]] [--cold]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>

#include "BenchFixture.h"
#include "Commands.h"
#include "ShareMount.h"
#include "app/Form1.h"
#include "host/fs/Drives.h"
#include "host/runtime/HostStartup.h"
#include "tests/support/ChildProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Empties the page cache, so that the next run reads from the disk.
void DropCaches() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  if (!drop) {
    std::fprintf(stderr, "cannot drop the page cache\n");
    std::exit(1);
  }
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

// The path of a program built beside this one.
std::string BesideThisProgram(const char* name) {
  std::error_code error;
  return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name).string();
}

void MapDrive(const std::string& root) {
  DriveTable table;
  table.roots[kDriveC] = root;
  InstallDriveTable(table);
}

// A complete tree listing: walked, expanded, sorted and painted once.
double TimeTreeListing(TForm1& form) {
  form.Tree1->Items.Clear();
  form.Tree1->ApplyDeferred();
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  form.ButDurchsuchen->click();
  form.Tree1->ApplyDeferred();
  form.Tree1->viewport()->repaint();
  return Ms(start);
}

double TimeFileListing(TForm1& form) {
  form.Mem1->Lines().Clear();
  form.Mem1->ApplyDeferred();
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  form.ButDurchsuchen->click();
  form.Mem1->ApplyDeferred();
  form.Mem1->viewport()->repaint();
  return Ms(start);
}

double TimeFloor(QPlainTextEdit& edit, const QString& text) {
  edit.clear();
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  edit.setPlainText(text);
  edit.viewport()->repaint();
  return Ms(start);
}

// What measure gives of a fresh process's window, shown on the tree folder
// of root in tree mode as a user who has just started the program sees it,
// measured in a child process of its own so that nothing else the benchmark
// does counts; -1 when the child fails.
double InFreshWindow(const std::string& root, int argc, char** argv,
                     const std::function<double(TForm1&)>& measure) {
  // The large fixture's listing takes a while; one that hangs takes far longer.
  ChildOptions options;
  options.watchdog = std::chrono::minutes(10);
  const ChildOutcome child = RunInChild(
      [&] {
        QApplication app(argc, argv);
        StartHost();
        MapDrive(root);
        TForm1 form;
        form.show();
        form.DirLis->SetDirectory("C:\\tree");
        form.Rad1->SetItemIndex(0);
        QCoreApplication::processEvents();
        return QByteArray::number(measure(form));
      },
      options);
  bool number = false;
  const double value = child.output.toDouble(&number);
  return child.ending == ChildEnding::kReturned && number ? value : -1;
}

// Peak memory of a tree listing per listed node.
double TreeBytesPerNode(const std::string& root, int argc, char** argv) {
  return InFreshWindow(root, argc, argv, [](TForm1& form) {
    const long before = StatusKb("VmRSS:");
    form.ButDurchsuchen->click();
    form.Tree1->ApplyDeferred();
    form.Tree1->viewport()->repaint();
    return (StatusKb("VmHWM:") - before) * 1024.0 / form.Tree1->Items.Count();
  });
}

// The first tree listing of a fresh process, in which no walk, thread or
// cache of the program's has started yet: "Do Listing" in a fresh window.
// coldStart runs just before, as before every later listing, so that it meets
// the page cache as they do.
double FirstTreeListingMs(const std::string& root, const std::function<void()>& coldStart, int argc,
                          char** argv) {
  return InFreshWindow(root, argc, argv, [&](TForm1& form) {
    coldStart();
    return TimeTreeListing(form);
  });
}

// One setting of bfs's threads, and its times in the rounds: bare, and
// printing what the tree lists.
struct BfsSetting {
  std::string name;                // "-jN", or "default" for bfs's own choice
  std::string key;                 // in the names of its figures: "jN" or "default"
  std::vector<std::string> flags;  // what gives bfs the setting
  std::vector<double> bare;
  std::vector<double> listing;
};

// The settings of a list of thread counts such as "1,2,8,16,64"; bfs's default
// alone for an empty list. Exits the program with a message when the list is
// not such a list.
std::vector<BfsSetting> BfsSettings(const std::string& list) {
  if (list.empty())
    return {BfsSetting{"default", "default", {}, {}, {}}};
  std::vector<BfsSetting> settings;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string count = list.substr(at, comma - at);
    char* end = nullptr;
    const long jobs = std::strtol(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || jobs < 1) {
      std::fprintf(stderr, "--bfs-jobs takes thread counts such as 1,2,8, not %s\n", list.c_str());
      std::exit(1);
    }
    const std::string flag = "-j" + std::to_string(jobs);
    settings.push_back(BfsSetting{flag, flag.substr(1), {flag}, {}, {}});
    at = comma + 1;
  }
  return settings;
}

// The setting whose median time in times (bare or listing) is the shortest.
const BfsSetting& Fastest(const std::vector<BfsSetting>& settings,
                          std::vector<double> BfsSetting::*times) {
  return *std::min_element(settings.begin(), settings.end(), [&](const auto& a, const auto& b) {
    return Median(a.*times) < Median(b.*times);
  });
}

// bfs with setting on folder, printing every directory below it, links and
// mount points aside: what find -type d does.
std::vector<std::string> BareBfs(const std::string& bfs, const BfsSetting& setting,
                                 const std::string& folder) {
  std::vector<std::string> command{bfs};
  command.insert(command.end(), setting.flags.begin(), setting.flags.end());
  command.insert(command.end(), {folder, "-type", "d"});
  return command;
}

// bfs with setting on folder, printing what the tree lists: every directory
// below it but those with a hidden name, those no one may write to and mount
// points, each with what is below it. bfs 4 leaves mount points out entirely
// with -mount; older ones take it as -xdev and print them, without what is
// below.
std::vector<std::string> ListingBfs(const std::string& bfs, const BfsSetting& setting,
                                    const std::string& folder) {
  std::vector<std::string> command{bfs};
  command.insert(command.end(), setting.flags.begin(), setting.flags.end());
  command.insert(command.end(), {folder, "-mount", "-type", "d", "(", "-name", ".*", "-o", "!",
                                 "-perm", "/222", ")", "-prune", "-o", "-type", "d", "-print"});
  return command;
}

// The first line that bfs --version prints.
std::string BfsVersion(const std::string& bfs) {
  const std::string said = CommandOutput({bfs, "--version"});
  return said.substr(0, said.find('\n'));
}

// Prints a target of the verdict as "target_NAME: VALUE <= LIMIT pass" and
// returns whether it is met; a value of 0 or less was not measured and fails.
bool AtMost(const char* name, double value, double limit) {
  const bool met = value > 0 && value <= limit;
  std::printf("target_%s: %.2f <= %.2f %s\n", name, value, limit, met ? "pass" : "fail");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  bool large = false;
  bool cold = false;
  bool share = false;
  double shareDelayMs = 0.25;
  int rounds = 5;
  std::string bfsPath = "bfs";
  std::string bfsJobs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0)
      large = true;
    if (std::strcmp(argv[i], "--cold") == 0)
      cold = true;
    if (std::strcmp(argv[i], "--share") == 0)
      share = true;
    if (std::strcmp(argv[i], "--share-delay-ms") == 0 && i + 1 < argc)
      shareDelayMs = std::max(0.0, std::atof(argv[++i]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--bfs") == 0 && i + 1 < argc)
      bfsPath = argv[++i];
    if (std::strcmp(argv[i], "--bfs-jobs") == 0 && i + 1 < argc)
      bfsJobs = argv[++i];
  }
  if (cold && geteuid() != 0) {
    std::fprintf(stderr, "--cold drops the page cache, which only root may do\n");
    return 1;
  }
  if (large && share) {
    std::fprintf(stderr, "--share measures a smaller fixture and does not go with --large\n");
    return 1;
  }
  std::vector<BfsSetting> bfsSettings = BfsSettings(bfsJobs);
  const std::string bfsVersion = BfsVersion(bfsPath);
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/viduviza-bench";
  const BenchFixture fixture =
      share ? MakeBenchFixture(base, 4, 10000)
            : MakeBenchFixture(base, large ? 6 : 5, large ? 1000000 : 100000);
  const std::string local = fixture.tree.substr(0, fixture.tree.rfind('/'));
  std::optional<ShareMount> mount;
  if (share) {
    mount.emplace(local, base + "/share", BesideThisProgram("viduviza_share_relay"), shareDelayMs,
                  "dir_cache=no");
  }
  // Where the walkers and the listings read: the fixture or its share.
  const std::string root = share ? base + "/share" : local;
  const std::string treeFolder = root + "/tree";
  const auto coldStart = [cold] {
    if (cold)
      DropCaches();
  };

  // Warm the cache, as the later listings find it, and the listing whose
  // memory is measured too: a walk that waits for the disk holds more.
  TimeCommand({"find", treeFolder, "-type", "d"});
  const double bytesPerNode = TreeBytesPerNode(root, argc, argv);
  const double firstTreeMs = FirstTreeListingMs(root, coldStart, argc, argv);
  if (firstTreeMs < 0) {
    std::fprintf(stderr, "the process of the first tree listing failed\n");
    return 1;
  }

  QApplication app(argc, argv);
  StartHost();
  MapDrive(root);
  TForm1 form;
  form.show();
  QPlainTextEdit floor;
  floor.setGeometry(form.Mem1->geometry());
  floor.setFont(form.Mem1->font());
  floor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  floor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  floor.show();

  // Take the file list's text for the floor.
  form.DirLis->SetDirectory("C:\\files");
  form.Rad1->SetItemIndex(1);
  form.ChkPrefix->setChecked(true);
  form.EdiPrefix->setText(QStringLiteral("P:"));
  TimeFileListing(form);
  const QString listText = form.Mem1->toPlainText();

  // A bare read of the file list's folder by bfs (at the first setting
  // listed): what any listing of it must wait for, which on a share may
  // exceed the widget's floor.
  std::vector<std::string> bfsRead{bfsPath};
  bfsRead.insert(bfsRead.end(), bfsSettings.front().flags.begin(), bfsSettings.front().flags.end());
  bfsRead.insert(bfsRead.end(), {root + "/files", "-maxdepth", "1"});
  std::vector<double> find, tree, list, widget, read;
  for (int r = 0; r < rounds; ++r) {
    coldStart();
    find.push_back(TimeCommand({"find", treeFolder, "-type", "d"}));
    for (BfsSetting& setting : bfsSettings) {
      coldStart();
      setting.bare.push_back(TimeCommand(BareBfs(bfsPath, setting, treeFolder)));
      coldStart();
      setting.listing.push_back(TimeCommand(ListingBfs(bfsPath, setting, treeFolder)));
    }
    form.DirLis->SetDirectory("C:\\tree");
    form.Rad1->SetItemIndex(0);
    form.ChkPrefix->setChecked(false);
    coldStart();
    tree.push_back(TimeTreeListing(form));
    form.DirLis->SetDirectory("C:\\files");
    form.Rad1->SetItemIndex(1);
    form.ChkPrefix->setChecked(true);
    coldStart();
    list.push_back(TimeFileListing(form));
    widget.push_back(TimeFloor(floor, listText));
    coldStart();
    read.push_back(TimeCommand(bfsRead));
  }
  // The same bfs prints exactly what the tree lists: one line a node.
  const std::string listedByBfs =
      CommandOutput(ListingBfs(bfsPath, bfsSettings.front(), treeFolder));
  const long bfsListingLines = std::count(listedByBfs.begin(), listedByBfs.end(), '\n');

  // A share that broke down makes every walk quick and every figure wrong.
  if (mount && !mount->Answers()) {
    std::fprintf(stderr, "the share stopped answering during the run\n");
    return 1;
  }
  const BfsSetting& bare = Fastest(bfsSettings, &BfsSetting::bare);
  const BfsSetting& listing = Fastest(bfsSettings, &BfsSetting::listing);
  const double bfsMs = Median(bare.bare);
  const double bfsListingMs = Median(listing.listing);
  const int treeNodes = form.Tree1->Items.Count();
  const double treeVsFind = Median(tree) / Median(find);
  const double treeVsBfs = Median(tree) / bfsMs;
  const double listVsFloor = Median(list) / Median(widget);
  const double firstVsLater = firstTreeMs / Median(tree);
  std::printf("size: %s\n", large ? "large" : share ? "small" : "normal");
  std::printf("cache: %s\n", cold ? "cold" : "warm");
  std::printf("share: %s\n", share ? "yes" : "no");
  if (share)
    std::printf("share_delay_ms: %g\n", shareDelayMs);
  std::printf("rounds: %d\n", rounds);
  std::vector<std::string> bfsLine{bfsPath};
  bfsLine.insert(bfsLine.end(), bare.flags.begin(), bare.flags.end());
  std::printf("bfs: %s\n", CommandLine(bfsLine).c_str());
  std::printf("bfs_version: %s\n", bfsVersion.c_str());
  std::printf("bfs_fastest: %s\n", bare.name.c_str());
  std::printf("bfs_listing_fastest: %s\n", listing.name.c_str());
  std::printf("directories: %ld\n", fixture.directories);
  std::printf("tree_nodes: %d\n", treeNodes);
  std::printf("bfs_listing_lines: %ld\n", bfsListingLines);
  std::printf("list_lines: %d\n", form.Mem1->Lines().Count());
  std::printf("find_ms: %.1f\n", Median(find));
  std::printf("bfs_ms: %.1f\n", bfsMs);
  std::printf("bfs_listing_ms: %.1f\n", bfsListingMs);
  for (const BfsSetting& setting : bfsSettings) {
    std::printf("bfs_%s_ms: %.1f\n", setting.key.c_str(), Median(setting.bare));
    std::printf("bfs_listing_%s_ms: %.1f\n", setting.key.c_str(), Median(setting.listing));
  }
  std::printf("tree_ms: %.1f\n", Median(tree));
  std::printf("tree_first_ms: %.1f\n", firstTreeMs);
  std::printf("list_ms: %.1f\n", Median(list));
  std::printf("floor_ms: %.1f\n", Median(widget));
  std::printf("files_read_ms: %.1f\n", Median(read));
  std::printf("tree_vs_find: %.2f\n", treeVsFind);
  std::printf("tree_vs_bfs: %.2f\n", treeVsBfs);
  std::printf("tree_vs_bfs_listing: %.2f\n", Median(tree) / bfsListingMs);
  std::printf("tree_first_vs_later: %.2f\n", firstVsLater);
  std::printf("list_vs_floor: %.2f\n", listVsFloor);
  std::printf("list_vs_read: %.2f\n", Median(list) / Median(read));
  std::printf("tree_bytes_per_node: %.0f\n", bytesPerNode);

  // Each target on its line, then the verdict: all of them met.
  const bool sameNodes = bfsListingLines == treeNodes;
  std::printf("target_bfs_listing_lines: %ld == %d %s\n", bfsListingLines, treeNodes,
              sameNodes ? "pass" : "fail");
  bool pass = sameNodes;
  pass &= AtMost("tree_vs_bfs", treeVsBfs, 0.8);
  pass &= AtMost("tree_first_vs_later", firstVsLater, 1.2);
  if (share) {
    pass &= AtMost("list_vs_floor", listVsFloor, 2.0);
  } else {
    pass &= AtMost("tree_vs_find", treeVsFind, large ? 1.0 : 0.75);
    pass &= AtMost("list_vs_floor", listVsFloor, cold ? 1.3 : 1.1);
  }
  if (large)
    pass &= AtMost("tree_bytes_per_node", bytesPerNode, 120);
  std::printf("verdict: %s\n", pass ? "pass" : "fail");
  return pass ? 0 : 1;
}
