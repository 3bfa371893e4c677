// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the two listings against the best command-line walkers and the
// text widget's own floor, in one run on one fixture, and prints the figures
// as "name: value" lines, the last being the verdict. --bfs names the bfs to
// compare against and --bfs-jobs gives it -jN; --cold drops the page cache
// before every timed run of a walker or a listing, as a first listing after
// boot meets it (root only). --share mounts a smaller fixture read-only as a
// network share, sshfs speaking to sftp-server through a relay that delays
// every byte by --share-delay-ms (0.25 by default) each way, and runs the
// walkers and both listings on it; the floor stays the widget's own.
//
//   viduviza_bench [--large | --share [--share-delay-ms D]] [--rounds N]
//                  [--bfs PATH] [--bfs-jobs N] [--cold]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>

#include "BenchFixture.h"
#include "ShareMount.h"
#include "app/Form1.h"
#include "host/fs/Drives.h"
#include "host/runtime/HostStartup.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a command with its output thrown away; returns its time in ms.
double TimeCommand(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(start);
  posix_spawn_file_actions_destroy(&actions);
  return ms;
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

// Peak memory of a tree listing per listed node, measured in a child process
// of its own so that nothing else the benchmark does counts.
double TreeBytesPerNode(const std::string& root, int argc, char** argv) {
  return InChildProcess([&] {
    QApplication app(argc, argv);
    StartHost();
    MapDrive(root);
    TForm1 form;
    form.show();
    form.DirLis->SetDirectory("C:\\tree");
    QCoreApplication::processEvents();
    const long before = StatusKb("VmRSS:");
    form.ButDurchsuchen->click();
    form.Tree1->ApplyDeferred();
    form.Tree1->viewport()->repaint();
    return (StatusKb("VmHWM:") - before) * 1024.0 / form.Tree1->Items.Count();
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool large = false;
  bool cold = false;
  bool share = false;
  double shareDelayMs = 0.25;
  int rounds = 5;
  std::string bfsPath = "bfs";
  int bfsJobs = 0;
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
      bfsJobs = std::max(1, std::atoi(argv[++i]));
  }
  if (cold && geteuid() != 0) {
    std::fprintf(stderr, "--cold drops the page cache, which only root may do\n");
    return 1;
  }
  if (large && share) {
    std::fprintf(stderr, "--share measures a smaller fixture and does not go with --large\n");
    return 1;
  }
  std::vector<std::string> bfsCommand{bfsPath};
  if (bfsJobs > 0)
    bfsCommand.push_back("-j" + std::to_string(bfsJobs));
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/viduviza-bench";
  const BenchFixture fixture =
      share ? MakeBenchFixture(base, 4, 10000)
            : MakeBenchFixture(base, large ? 6 : 5, large ? 1000000 : 100000);
  const std::string local = fixture.tree.substr(0, fixture.tree.rfind('/'));
  std::optional<ShareMount> mount;
  if (share)
    mount.emplace(local, base + "/share", BesideThisProgram("viduviza_share_relay"), shareDelayMs);
  // Where the walkers and the listings read: the fixture or its share.
  const std::string root = share ? base + "/share" : local;
  const std::string treeFolder = root + "/tree";

  const double bytesPerNode = TreeBytesPerNode(root, argc, argv);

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

  // Warm the cache, and take the file list's text for the floor.
  TimeCommand({"find", treeFolder, "-type", "d"});
  form.DirLis->SetDirectory("C:\\files");
  form.Rad1->SetItemIndex(1);
  form.ChkPrefix->setChecked(true);
  form.EdiPrefix->setText(QStringLiteral("P:"));
  TimeFileListing(form);
  const QString listText = form.Mem1->toPlainText();

  std::vector<std::string> bfsRun = bfsCommand;
  bfsRun.insert(bfsRun.end(), {treeFolder, "-type", "d"});
  const auto coldStart = [cold] {
    if (cold)
      DropCaches();
  };
  // A bare read of the file list's folder by bfs: what any listing of it
  // must wait for, which on a share may exceed the widget's floor.
  std::vector<std::string> bfsRead = bfsCommand;
  bfsRead.insert(bfsRead.end(), {root + "/files", "-maxdepth", "1"});
  std::vector<double> find, bfs, tree, list, widget, read;
  for (int r = 0; r < rounds; ++r) {
    coldStart();
    find.push_back(TimeCommand({"find", treeFolder, "-type", "d"}));
    coldStart();
    bfs.push_back(TimeCommand(bfsRun));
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

  // A share that broke down makes every walk quick and every figure wrong.
  if (mount && !mount->Answers()) {
    std::fprintf(stderr, "the share stopped answering during the run\n");
    return 1;
  }
  const double treeVsFind = Median(tree) / Median(find);
  const double treeVsBfs = Median(tree) / Median(bfs);
  const double listVsFloor = Median(list) / Median(widget);
  std::printf("size: %s\n", large ? "large" : share ? "small" : "normal");
  std::printf("cache: %s\n", cold ? "cold" : "warm");
  std::printf("share: %s\n", share ? "yes" : "no");
  if (share)
    std::printf("share_delay_ms: %g\n", shareDelayMs);
  std::printf("rounds: %d\n", rounds);
  std::string bfsLine;
  for (const std::string& part : bfsCommand)
    bfsLine += (bfsLine.empty() ? "" : " ") + part;
  std::printf("bfs: %s\n", bfsLine.c_str());
  std::printf("directories: %ld\n", fixture.directories);
  std::printf("tree_nodes: %d\n", form.Tree1->Items.Count());
  std::printf("list_lines: %d\n", form.Mem1->Lines().Count());
  std::printf("find_ms: %.1f\n", Median(find));
  std::printf("bfs_ms: %.1f\n", Median(bfs));
  std::printf("tree_ms: %.1f\n", Median(tree));
  std::printf("list_ms: %.1f\n", Median(list));
  std::printf("floor_ms: %.1f\n", Median(widget));
  std::printf("files_read_ms: %.1f\n", Median(read));
  std::printf("tree_vs_find: %.2f\n", treeVsFind);
  std::printf("tree_vs_bfs: %.2f\n", treeVsBfs);
  std::printf("list_vs_floor: %.2f\n", listVsFloor);
  std::printf("list_vs_read: %.2f\n", Median(list) / Median(read));
  std::printf("tree_bytes_per_node: %.0f\n", bytesPerNode);
  const bool pass =
      share   ? treeVsBfs <= 1.0 && listVsFloor <= 2.0
      : large ? treeVsFind <= 1.0 && listVsFloor <= 1.3 && bytesPerNode > 0 && bytesPerNode <= 200
              : treeVsFind <= 0.75 && listVsFloor <= 1.3;
  std::printf("verdict: %s\n", pass ? "pass" : "fail");
  return 0;
}
