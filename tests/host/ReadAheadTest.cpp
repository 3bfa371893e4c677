// SPDX-License-Identifier: GPL-3.0-or-later
// The walk reading ahead when things go wrong: a volume that never answers a
// read, mounted inside the tree; memory that runs out in a worker; few
// descriptors left; a file system whose reads call links directories. Each
// walk runs in a child process, so that a hang or an abort fails its test, not
// the run.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QtTest>

#include "host/fs/Drives.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/fs/search/SubdirectoryBatch.h"
#include "host/fs/search/SubdirectoryOpen.h"
#include "host/fs/search/WorkerCount.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/OpenDescriptors.h"

namespace {

// While set, an allocation on any thread but g_allowedThread fails.
std::atomic<bool> g_failOtherThreads = false;
pthread_t g_allowedThread;
std::atomic<int> g_refused = 0;

}  // namespace

namespace {

void* Allocate(size_t size, size_t alignment) {
  if (g_failOtherThreads.load(std::memory_order_relaxed) &&
      !pthread_equal(pthread_self(), g_allowedThread)) {
    ++g_refused;
    throw std::bad_alloc();
  }
  void* memory = nullptr;
  if (posix_memalign(&memory, std::max(alignment, sizeof(void*)), size ? size : 1) != 0)
    throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(size_t size) {
  return Allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
}

// What the memory resources' pools ask for.
void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}

// The walk's thread takes the walk's memory with these: the same heap.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<size_t>(alignment));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}

void operator delete(void* memory, size_t, std::align_val_t) noexcept {
  std::free(memory);
}

namespace {

// Called with an entry's drive path as a walk reaches it, before the walk
// looks at it.
using EntryCall = std::function<void(const AnsiString& path)>;

// Every entry below directory (a drive path ending in "\"), one line each with
// its attribute word, walked as the tree is: into each entry whose word is
// exactly a plain directory. Calls each at every entry.
void Walk(const AnsiString& directory, QByteArrayList& lines, const EntryCall& each) {
  TSearchRec rec;
  if (FindFirst(directory + "*.*", faAnyFile, rec) != 0)
    return;
  do {
    if (rec.Name == "." || rec.Name == "..")
      continue;
    const AnsiString path = directory + rec.Name;
    each(path);
    lines << QByteArray(path.data(), path.size()) + ' ' + QByteArray::number(rec.Attr.Value());
    if (rec.Attr == faDirectory)
      Walk(path + "\\", lines, each);
  } while (FindNext(rec) == 0);
}

// The walk's lines sorted: the tests compare what is listed, not its order.
QByteArray Listing(
    const AnsiString& directory, const EntryCall& each = [](const AnsiString&) {}) {
  QByteArrayList lines;
  Walk(directory, lines, each);
  std::sort(lines.begin(), lines.end());
  return lines.join('\n');
}

// What the program's two listings make of directory (a drive path ending in
// "\\"), asking of each entry only what they ask: the tree, every plain
// directory depth first, one line each; then each entry of directory itself
// that is no plain directory.
QByteArray ProgramListing(const AnsiString& directory) {
  QByteArrayList tree;
  const std::function<void(const AnsiString&)> walk = [&](const AnsiString& path) {
    TSearchRec rec;
    if (FindFirst(path + "*.*", faDirectory, rec) != 0)
      return;
    do {
      if (rec.Name != "." && rec.Name != ".." && rec.Attr == faDirectory) {
        tree << QByteArray((path + rec.Name).data(), int((path + rec.Name).size()));
        walk(path + rec.Name + "\\");
      }
    } while (FindNext(rec) == 0);
  };
  walk(directory);
  std::sort(tree.begin(), tree.end());
  QByteArrayList files;
  TSearchRec rec;
  if (FindFirst(directory + "*.*", faAnyFile, rec) == 0) {
    do {
      if (rec.Attr != faDirectory)
        files << QByteArray(rec.Name.data(), int(rec.Name.size()));
    } while (FindNext(rec) == 0);
  }
  std::sort(files.begin(), files.end());
  return "tree: " + tree.join(' ') + "\nnot plain: " + files.join(' ');
}

// The directories this process holds open, found without opening any.
// The directories this process holds open, in its own table and in each
// thread's: a worker reads in a table of its own. /proc's own folders, which
// this opens to look, are left out.
std::set<std::pair<dev_t, ino_t>> DirectoriesHeld() {
  std::set<std::pair<dev_t, ino_t>> held;
  for (const int fd : OpenDescriptorsBelowLimit()) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
      held.emplace(st.st_dev, st.st_ino);
  }
  struct stat proc {};
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks || stat("/proc/self", &proc) != 0)
    qFatal("cannot see the threads' descriptors");
  while (const dirent* task = readdir(tasks)) {
    const std::string fds = std::string("/proc/self/task/") + task->d_name + "/fd/";
    DIR* dir = task->d_name[0] == '.' ? nullptr : opendir(fds.c_str());
    while (const dirent* d = dir ? readdir(dir) : nullptr) {
      struct stat st {};
      if (d->d_name[0] != '.' && stat((fds + d->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          st.st_dev != proc.st_dev)
        held.emplace(st.st_dev, st.st_ino);
    }
    if (dir)
      closedir(dir);
  }
  closedir(tasks);
  return held;
}

// Whether, within a few seconds, no directory is held that was not held
// before: the walk does not wait for its workers, who let go of what they
// hold as soon as their read in hand returns. One held before may have gone
// meanwhile, as an earlier walk's workers let go.
bool DirectoriesGivenBack(const std::set<std::pair<dev_t, ino_t>>& before) {
  const QDeadlineTimer deadline{std::chrono::seconds(5)};
  for (;;) {
    const auto held = DirectoriesHeld();
    if (std::includes(before.begin(), before.end(), held.begin(), held.end()))
      return true;
    if (deadline.hasExpired())
      return false;
    usleep(1000);
  }
}

// The address space this process maps now, in bytes, or 0 when unknown.
rlim_t AddressSpaceNow() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// The threads of this process, less the kernel's io_uring workers, which
// show among them ("iou-wrk-..."), come and go as the kernel likes, and are
// not the walk's.
int Threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return -1;
  int threads = 0;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.')
      continue;
    std::ifstream comm("/proc/self/task/" + std::string(task->d_name) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("iou-", 0) != 0)
      ++threads;
  }
  closedir(tasks);
  return threads;
}

// The lines a walk lists of the test file system's shared tree (or the same
// tree made elsewhere) below directory, a drive path ending in "\", levels
// deep: directories "d0".."d5" and a file "f" in each.
void SharedTreeLines(const QByteArray& directory, int levels, QByteArrayList& lines) {
  lines << directory + "f 32";
  for (int i = 0; levels > 0 && i < 6; ++i) {
    const QByteArray path = directory + 'd' + QByteArray::number(i);
    lines << path + " 16";
    SharedTreeLines(path + '\\', levels - 1, lines);
  }
}

// Makes in the fixture's folder at the tree SharedTreeLines lists.
void MakeSharedTree(DriveFixture& f, const std::string& at, int levels) {
  f.File(at + "/f");
  for (int i = 0; levels > 0 && i < 6; ++i) {
    f.Dir(at + "/d" + std::to_string(i));
    MakeSharedTree(f, at + "/d" + std::to_string(i), levels - 1);
  }
}

// Has the kernel refuse openat2 and io_uring to this thread and those it
// starts, with error, as a container's system-call filter may. Returns false
// where the filter cannot be set.
bool RefuseOpenat2AndRings(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

QByteArray Sorted(QByteArrayList lines) {
  std::sort(lines.begin(), lines.end());
  return lines.join('\n');
}

// Makes the fixture's folder "tree" three levels deep, as SharedTreeLines
// lists it, and returns that listing as Listing("C:\\tree\\") gives it.
QByteArray MakeTree(DriveFixture& f) {
  f.Dir("tree");
  MakeSharedTree(f, "tree", 3);
  QByteArrayList lines;
  SharedTreeLines("C:\\tree\\", 3, lines);
  return Sorted(lines);
}

// The names of a fixture folder's entries in the order the file system reads them.
std::vector<std::string> ReadOrder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
        names.emplace_back(d->d_name);
    }
    closedir(dir);
  }
  return names;
}

// Whether a file system is mounted at path, as the mount table says: a look
// at the mount point itself would wait on a volume that answers nothing.
bool IsMountedAt(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    if (mountPoint == path)
      return true;
  }
  return false;
}

// Starts the program arguments[0] (looked for on PATH unless it is a path)
// with arguments, its process's id into pid. Returns false when it cannot be
// started.
bool Spawn(std::vector<std::string> arguments, pid_t& pid) {
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

// The test file system's server (viduviza_test_fs), serving a folder while
// the object lives; unmounted and ended when it goes, however the test ended.
class TestFileSystemMount {
 public:
  explicit TestFileSystemMount(std::vector<std::string> arguments) : mountPoint_(arguments.at(1)) {
    char* resolved = realpath(mountPoint_.c_str(), nullptr);
    const std::string canonical = resolved ? resolved : mountPoint_;
    std::free(resolved);
#ifdef VIDUVIZA_TEST_FS
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      error_ = "no usable /dev/fuse";
      return;
    }
    arguments.insert(arguments.begin(), VIDUVIZA_TEST_FS);
    if (!Spawn(arguments, pid_))
      pid_ = -1;
    // Mounting takes the server a moment; it may also fail and end.
    for (int tries = 0; tries < 1000 && pid_ > 0; ++tries) {
      if (IsMountedAt(canonical))
        return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10'000);
    }
    error_ = "the test file system could not be mounted";
#else
    error_ = "built without libfuse3";
#endif
  }
  ~TestFileSystemMount() {
    Stop();
  }
  TestFileSystemMount(const TestFileSystemMount&) = delete;
  TestFileSystemMount& operator=(const TestFileSystemMount&) = delete;

  // Why it is not mounted; empty once it is.
  const char* Error() const {
    return error_;
  }

  // Ends the server and leaves the mount, whose every request then fails
  // (ENOTCONN), as a volume whose server died. Never fails.
  void KillServer() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Unmounts it and ends its server, which fails every request still
  // waiting for an answer. Never fails.
  void Stop() {
    if (pid_ == 0) {
      umount2(mountPoint_.c_str(), MNT_DETACH);
      pid_ = -1;
    }
    if (pid_ <= 0)
      return;
    pid_t helper = -1;
    if (umount2(mountPoint_.c_str(), MNT_DETACH) != 0 &&
        Spawn({"fusermount3", "-u", "-z", mountPoint_}, helper)) {
      waitpid(helper, nullptr, 0);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string mountPoint_;
  pid_t pid_ = -1;
  const char* error_ = "";
};

// How a child that walks past mount ends: killed after a while, its mount
// taken away first, so that a walk stuck in it can end.
ChildOptions ReleasingOnHang(TestFileSystemMount& mount) {
  ChildOptions options;
  options.watchdog = std::chrono::seconds(20);
  options.release = [&mount] { mount.Stop(); };
  return options;
}

// Maps drive D: to folder, C: staying the fixture's root.
void MapDriveD(const DriveFixture& f, const std::string& folder) {
  DriveTable table;
  table.roots[kDriveC] = f.Root();
  table.roots[DriveIndex('D')] = folder;
  InstallDriveTable(table);
}

// The lowest descriptor limit that leaves free descriptors to be opened
// beside those the process holds.
rlim_t LimitLeaving(int free) {
  const std::set<int> held = OpenDescriptors();
  rlim_t limit = 0;
  for (; free > 0; ++limit) {
    if (!held.contains(static_cast<int>(limit)))
      --free;
  }
  return limit;
}

}  // namespace

class ReadAheadTest : public QObject {
  Q_OBJECT

 private slots:
  // A volume whose reads never end, mounted in a folder the workers reach
  // ahead of the walk: the walk lists the mount point and ends, as it does
  // without reading ahead.
  void hungVolumeInsideTheTreeLeavesTheWalkFree() {
    DriveFixture f;
    f.Dir("a");
    f.Dir("b");
    // The walk lists the files of the first folder while the workers read the
    // second and what it holds.
    const std::vector<std::string> order = ReadOrder(f.Root());
    QByteArrayList expected;
    for (const std::string& name : order)
      expected << QByteArray::fromStdString("C:\\" + name + " 16");
    for (int i = 0; i < 2000; ++i) {
      const std::string name = "f" + std::to_string(i);
      f.File(order[0] + "/" + name);
      expected << QByteArray::fromStdString("C:\\" + order[0] + "\\" + name + " 32");
    }
    f.Dir(order[1] + "/hung");
    expected << QByteArray::fromStdString("C:\\" + order[1] + "\\hung " +
                                          std::to_string(faDirectory | faReparsePoint));
    TestFileSystemMount hung({"hang", f.Path(order[1] + "/hung")});
    if (*hung.Error())
      QSKIP(hung.Error());

    const ChildOutcome child = RunInChild(
        [] {
          SetTestReadAhead(TestReadAhead::kAsOnADisk);
          return Listing("C:\\");
        },
        ReleasingOnHang(hung));
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, Sorted(expected));
  }

  // Every allocation from the heap refused to any thread but the walk's,
  // when the workers start or once they work: the walk lists what it lists
  // alone, and no worker even asked, for what the workers read goes into the
  // walk's memory, which only the walk's thread takes from the heap. (A
  // thread that allocates gets an arena of its own, 64 MiB of address space
  // each.)
  void workersNeverTakeFromTheHeap_data() {
    QTest::addColumn<bool>("whenTheyStart");
    QTest::newRow("when the workers start") << true;
    QTest::newRow("while they work") << false;
  }
  void workersNeverTakeFromTheHeap() {
    QFETCH(bool, whenTheyStart);
    DriveFixture f;
    f.Dir("start");
    f.Dir("start/x");
    f.Dir("tree");
    for (int i = 0; i < 6; ++i) {
      const std::string a = "tree/a" + std::to_string(i);
      f.Dir(a);
      for (int j = 0; j < 6; ++j) {
        const std::string b = a + "/b" + std::to_string(j);
        f.Dir(b);
        for (int k = 0; k < 8; ++k)
          f.Dir(b + "/c" + std::to_string(k));
      }
    }
    const ChildOutcome alone = RunInChild([] { return Listing("C:\\tree\\"); });
    QVERIFY2(alone.ending == ChildEnding::kReturned, alone.Why());
    QCOMPARE(alone.output.count('\n'), 6 + 36 + 288 - 1);

    const ChildOutcome child = RunInChild([&] {
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      g_allowedThread = pthread_self();
      if (!whenTheyStart)
        Listing("C:\\start\\");  // the workers start, memory to spare
      g_failOtherThreads = true;
      const QByteArray listing = Listing("C:\\tree\\");
      g_failOtherThreads = false;
      return g_refused == 0 ? listing : QByteArray::number(g_refused) + " allocations refused";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, alone.output);
  }

  // Three descriptors free: the walk lists every folder with the workers as
  // it does alone, for they give theirs back when the walk runs short, and
  // it runs short: every descriptor is in use at times while it goes on.
  void fewDescriptorsLeaveTheWalkWhole() {
    DriveFixture f;
    QByteArrayList expected;
    const auto dir = [&](const std::string& path) {
      f.Dir(path);
      QByteArray line = QByteArray::fromStdString("C:\\" + path + " 16");
      line.replace('/', '\\');
      expected << line;
    };
    const auto file = [&](const std::string& path) {
      f.File(path);
      QByteArray line = QByteArray::fromStdString("C:\\" + path + " 32");
      line.replace('/', '\\');
      expected << line;
    };
    f.Dir("start");
    f.Dir("start/x");
    f.Dir("tree");
    // Each top folder, files and folders mixed: whichever the file system
    // lists first, the walk spends its time among files there while a worker
    // opens the next top folder, and then meets a folder with no descriptor
    // left unless the worker gives its back. More folders than the workers
    // may read ahead of the walk: they wait for it holding what they opened.
    for (int i = 0; i < 10; ++i) {
      const std::string top = "tree/top" + std::to_string(i);
      dir(top);
      for (int j = 0; j < 200; ++j)
        file(top + "/f" + std::to_string(j));
      for (int j = 0; j < 100; ++j) {
        dir(top + "/d" + std::to_string(j));
        dir(top + "/d" + std::to_string(j) + "/e");
      }
    }
    const QByteArray all = Sorted(expected);
    const ChildOutcome child = RunInChild([&] {
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      const rlimit few{LimitLeaving(3), limit.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &few) != 0)
        return QByteArray("no limit");
      const QByteArray alone = Listing("C:\\tree\\");
      // The workers start with descriptors to spare, as the
      // sanitizers' first checks of their types need some.
      setrlimit(RLIMIT_NOFILE, &limit);
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      Listing("C:\\start\\");
      setrlimit(RLIMIT_NOFILE, &few);
      const auto directories = DirectoriesHeld();
      // Whether the process ever ran out while the walk went on.
      bool full = false;
      const QByteArray listing = Listing("C:\\tree\\", [&](const AnsiString&) {
        full = full || OpenDescriptorsBelowLimit().size() == few.rlim_cur;
      });
      return QByteArray(full ? "ran short" : "never ran short") +
             (DirectoriesGivenBack(directories) ? ", all given back" : ", some held") + "\n" +
             alone + "\n--\n" + listing;
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    const qsizetype verdict = child.output.indexOf('\n');
    QCOMPARE(child.output.left(verdict), QByteArray("ran short, all given back"));
    QCOMPARE(child.output.mid(verdict + 1), all + "\n--\n" + all);
  }

  // A file system that reads links to a folder outside as directories: the
  // walk lists each link as a link and never what lies beyond it.
  void linksReadAsDirectoriesAreNotFollowed() {
    DriveFixture f;
    f.Dir("outside");
    f.Dir("outside/marker");
    f.Dir("lying");
    TestFileSystemMount lying({"lie", f.Path("lying"), f.Path("outside")});
    if (*lying.Error())
      QSKIP(lying.Error());
    MapDriveD(f, f.Path("lying"));

    QByteArrayList expected;
    for (int i = 0; i < 8; ++i) {
      expected << "D:\\plain" + QByteArray::number(i) + " 16";
      expected << "D:\\link" + QByteArray::number(i) + " " +
                      QByteArray::number(faDirectory | faReparsePoint);
    }
    for (const bool readAhead : {false, true}) {
      const ChildOutcome child = RunInChild([=] {
        SetTestReadAhead(readAhead ? TestReadAhead::kAsOnADisk : TestReadAhead::kAsTheProgramRuns);
        return Listing("D:\\");
      });
      QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
      QCOMPARE(child.output, Sorted(expected));
    }
  }

  // Reads that wait, as on a share where each is a round trip, put more
  // workers to work, the more the longer reads wait; a cached tree gets one
  // for each core beside the walk's thread. Either way the walk lists
  // everything, and every directory it held is given back once it ends.
  void readsThatWaitBringWorkers_data() {
    QTest::addColumn<bool>("share");
    QTest::newRow("cached local tree") << false;
    QTest::newRow("share, 2 ms a round trip") << true;
  }
  void readsThatWaitBringWorkers() {
    QFETCH(bool, share);
    DriveFixture f;
    f.Dir("tree");
    std::optional<TestFileSystemMount> server;
    if (share) {
      server.emplace(std::vector<std::string>{"share", f.Path("tree"), "2000", "0", "exit"});
      if (*server->Error())
        QSKIP(server->Error());
    } else {
      MakeSharedTree(f, "tree", 3);
    }
    QByteArrayList expected;
    SharedTreeLines("C:\\tree\\", 3, expected);

    const ChildOutcome child = RunInChild([] {
      const int threads = Threads();
      const auto directories = DirectoriesHeld();
      int most = threads;
      const QByteArray listing =
          Listing("C:\\tree\\", [&](const AnsiString&) { most = std::max(most, Threads()); });
      const size_t workers = static_cast<size_t>(most - threads);
      const size_t perCore = WorkerCount::Wanted(std::thread::hardware_concurrency(),
                                                 std::chrono::microseconds::zero(), 1024, 0, 0);
      // On many cores the workers for the cores alone may outnumber the
      // fewest for waits, so reads that wait must bring more than either. A
      // cached read too may wait now and then, for a lock that another
      // worker holds on a busy machine: the fewest for waits then, no more.
      const size_t forWaits = std::max(perCore, WorkerCount::kFewestForWaits);
      return listing + "\nworkers: " +
             (workers > forWaits   ? "more than the fewest for waits"
              : workers >= perCore ? "one for each core beside the walk"
                                   : QByteArray::number(qulonglong(workers))) +
             "\nafter: " + (DirectoriesGivenBack(directories) ? "all given back" : "some held");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output,
             Sorted(expected) + "\nworkers: " +
                 (share ? "more than the fewest for waits" : "one for each core beside the walk") +
                 "\nafter: all given back");
  }

  // A share that goes in the middle of a walk: the walk ends with what it
  // read, as where a folder vanished, and every directory it held is given
  // back.
  void shareThatGoesEndsTheWalk_data() {
    QTest::addColumn<QString>("gone");
    QTest::newRow("its server ends") << "exit";
    QTest::newRow("its requests fail") << "eio";
  }
  void shareThatGoesEndsTheWalk() {
    QFETCH(QString, gone);
    DriveFixture f;
    f.Dir("tree");
    TestFileSystemMount server({"share", f.Path("tree"), "500", "40", gone.toStdString()});
    if (*server.Error())
      QSKIP(server.Error());
    QByteArrayList all;
    SharedTreeLines("C:\\tree\\", 3, all);

    const ChildOutcome child = RunInChild([] {
      const auto directories = DirectoriesHeld();
      const QByteArray listing = Listing("C:\\tree\\");
      return (DirectoriesGivenBack(directories) ? QByteArray("all given back\n")
                                                : QByteArray("some held\n")) +
             listing;
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    const QByteArrayList result = child.output.split('\n');
    QCOMPARE(result.first(), QByteArray("all given back"));
    const QByteArrayList listed = result.mid(1);
    QVERIFY2(!listed.isEmpty() && listed.size() < all.size(), "part of the tree is listed");
    // A folder that could no longer be looked at is a reparse point: never
    // taken for a plain folder.
    const QByteArray unseen = ' ' + QByteArray::number(faDirectory | faReparsePoint);
    for (QByteArray line : listed) {
      if (line.endsWith(unseen))
        line = line.chopped(unseen.size()) + " 16";
      QVERIFY2(all.contains(line), line.constData());
    }
  }
  // A share that answers as many reads of a folder as it holds folders, and
  // fails every one after: with the many workers that a share brings, each
  // waiting for memory that only the walk's thread takes from the heap, the
  // walk still reads each folder once, and lists the whole tree.
  void shareFoldersAreReadOnce() {
    DriveFixture f;
    f.Dir("tree");
    const std::string folders = std::to_string(1 + 6 + 36 + 216);  // the root, three levels
    TestFileSystemMount server({"share", f.Path("tree"), "2000", folders, "eio"});
    if (*server.Error())
      QSKIP(server.Error());
    QByteArrayList expected;
    SharedTreeLines("C:\\tree\\", 3, expected);
    const ChildOutcome child = RunInChild([] { return Listing("C:\\tree\\"); });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, Sorted(expected));
  }
  // A share whose fresh openings cannot be read from an offset they did not
  // give out (sshfs stops then, and its whole mount with it): the file list
  // of a long folder comes whole, whichever thread reads on in it.
  void shareFolderReadOnFromAFreshOpening() {
    DriveFixture f;
    f.Dir("tree");
    constexpr int kFiles = 20000;
    TestFileSystemMount server(
        {"share", f.Path("tree"), "200", "0", "eio", std::to_string(kFiles)});
    if (*server.Error())
      QSKIP(server.Error());
    QByteArrayList files{"f"};
    for (int i = 0; i < kFiles; ++i)
      files << "file" + QByteArray::number(i);
    std::sort(files.begin(), files.end());
    const ChildOutcome child = RunInChild([] {
      SetTestReadAhead(TestReadAhead::kAsOnAShare);
      return ProgramListing("C:\\tree\\");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    const QByteArray listed = child.output.mid(child.output.indexOf("\nnot plain: ") + 12);
    QCOMPARE(listed.count(' ') + 1, files.size());
    QCOMPARE(listed, files.join(' '));
  }
  // A volume that answers nothing, not even what its root is, mounted inside
  // the tree: the listings leave it out of the tree and list it as no plain
  // folder, never asking it anything, with workers or without; also where it
  // is mounted at the name that a read looks up in a folder to have the
  // kernel fetch the folder's records.
  void deadMountInsideTheTreeIsNeverAsked_data() {
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<QByteArray>("notPlain");
    QTest::newRow("in the listed folder") << QByteArray("dead") << QByteArray("dead");
    QTest::newRow("at the name a fetch looks up")
        << QByteArray("a/") + SubdirectoryBatch::kFetchName << QByteArray();
  }
  void deadMountInsideTheTreeIsNeverAsked() {
    QFETCH(QByteArray, mountPoint);
    QFETCH(QByteArray, notPlain);
    if (!UseOpenat2())
      QSKIP("without openat2 a mount point is opened to be told, which waits on a dead volume");
    DriveFixture f;
    f.Dir("tree");
    f.Dir("tree/a");
    f.Dir("tree/a/x");
    f.Dir("tree/b");
    f.Dir("tree/" + mountPoint.toStdString());
    TestFileSystemMount dead({"dead", f.Path("tree/" + mountPoint.toStdString())});
    if (*dead.Error())
      QSKIP(dead.Error());
    for (const bool readAhead : {false, true}) {
      const ChildOutcome child = RunInChild(
          [=] {
            SetTestReadAhead(readAhead ? TestReadAhead::kAsOnADisk
                                       : TestReadAhead::kAsTheProgramRuns);
            return ProgramListing("C:\\tree\\");
          },
          ReleasingOnHang(dead));
      QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
      QCOMPARE(child.output,
               "tree: C:\\tree\\a C:\\tree\\a\\x C:\\tree\\b\nnot plain: " + notPlain);
    }
  }

  // A read-only folder, which the tree never enters, holds a folder whose
  // every request hangs: nothing below a folder the walk does not list is
  // read, so the listings end.
  void hungFolderBelowAReadOnlyOneIsNeverRead() {
    DriveFixture f;
    f.Dir("share");
    TestFileSystemMount share({"hung-below-read-only", f.Path("share")});
    if (*share.Error())
      QSKIP(share.Error());
    MapDriveD(f, f.Path("share"));
    const ChildOutcome child = RunInChild(
        [] {
          SetTestReadAhead(TestReadAhead::kAsOnADisk);
          return ProgramListing("D:\\");
        },
        ReleasingOnHang(share));
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("tree: D:\\a D:\\a\\x D:\\b D:\\b\\x\nnot plain: ro"));
  }

  // A mount point whose server was killed answers every request with
  // ENOTCONN; one that root mounted without allow_other answers another user
  // with EACCES. Neither is ever taken for a plain folder: the tree leaves it
  // out, the list of what is no plain folder names it.
  void unreachableMountIsNoPlainFolder_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("its server killed") << true;
    QTest::newRow("another user's") << false;
  }
  void unreachableMountIsNoPlainFolder() {
    QFETCH(bool, killed);
    if (!killed && geteuid() != 0)
      QSKIP("needs root, to mount for another user");
    DriveFixture f;
    f.Dir("tree");
    f.Dir("tree/a");
    f.Dir("tree/gone");
    TestFileSystemMount mount({"share", f.Path("tree/gone"), "0", "0", "exit"});
    if (*mount.Error())
      QSKIP(mount.Error());
    if (killed)
      mount.KillServer();
    const ChildOutcome child = RunInChild(
        [=] {
          QByteArray listing;
          if (!AsUnprivilegedUser([&] { listing = ProgramListing("C:\\tree\\"); }))
            return QByteArray("could not run as another user");
          return listing;
        },
        ReleasingOnHang(mount));
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("tree: C:\\tree\\a\nnot plain: gone"));
  }

  // A share, where reads wait and the workers grow with the wait, listed
  // under an address-space limit: the workers take only what the process can
  // spare, so the program still has room afterwards for what showing a large
  // tree takes at once.
  void shareUnderAnAddressSpaceLimit() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers map more than any address-space limit allows");
#endif
    DriveFixture f;
    f.Dir("tree");
    TestFileSystemMount server({"share", f.Path("tree"), "2000", "0", "exit"});
    if (*server.Error())
      QSKIP(server.Error());
    QByteArrayList expected;
    SharedTreeLines("C:\\tree\\", 3, expected);
    const ChildOutcome child = RunInChild([] {
      const rlimit limit{AddressSpaceNow() + (512ull << 20), RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        return QByteArray("no limit");
      const QByteArray listing = Listing("C:\\tree\\");
      void* room = std::malloc(256u << 20);
      std::free(room);
      return listing + (room ? "\nroom left" : "\nno room left");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, Sorted(expected) + "\nroom left");
  }

  // Folders too large for one read, their subfolders spread among their
  // files: the workers read on in them, and in what they read ahead, and the
  // walk lists each entry once, as it does alone.
  void largeFoldersReadOnAhead() {
    DriveFixture f;
    f.Dir("start");
    f.Dir("start/x");
    f.Dir("tree");
    for (const std::string top : {"tree/a", "tree/b"}) {
      f.Dir(top);
      for (int i = 0; i < 4000; ++i) {
        if (i % 40 == 0) {
          f.Dir(top + "/dir" + std::to_string(i));
          f.Dir(top + "/dir" + std::to_string(i) + "/below");
        } else {
          f.File(top + "/file-with-a-longer-name-" + std::to_string(i));
        }
      }
    }
    // The fewest workers, started by this walk, with the plain system calls.
    const ChildOutcome alone = RunInChild([] {
      SetPlainSystemCalls(true);
      return Listing("C:\\tree\\");
    });
    QVERIFY2(alone.ending == ChildEnding::kReturned, alone.Why());
    QCOMPARE(alone.output.count('\n'), 2 + 2 * 4000 + 2 * 100 - 1);
    const ChildOutcome child = RunInChild([] {
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      Listing("C:\\start\\");  // the workers start
      return Listing("C:\\tree\\");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, alone.output);
  }

  // Where a system-call filter refuses openat2 and io_uring, saying either
  // that they are not there or that they are not allowed, the walk lists
  // everything with the plain calls.
  void refusedSystemCallsLeaveThePlainOnes_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("not there (ENOSYS)") << ENOSYS;
    QTest::newRow("not allowed (EPERM)") << EPERM;
  }
  void refusedSystemCallsLeaveThePlainOnes() {
    QFETCH(int, error);
    DriveFixture f;
    const QByteArray expected = MakeTree(f);
    const ChildOutcome child = RunInChild([=] {
      if (!RefuseOpenat2AndRings(error))
        return QByteArray("no filter");
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      return Listing("C:\\tree\\");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, expected);
  }

  // A worker reads in a descriptor table of its own, which keeps nothing of
  // the process's: a pipe the process closes sees its end, though the
  // workers started while it was open.
  void workersKeepNoneOfTheProcessDescriptors() {
    DriveFixture f;
    MakeTree(f);
    const ChildOutcome child = RunInChild([] {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return QByteArray("no pipe");
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      Listing("C:\\tree\\");
      close(ends[1]);
      char c;
      return QByteArray(read(ends[0], &c, 1) == 0 ? "end seen" : "still open elsewhere");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("end seen"));
  }

  // Walks that end at their first entry, while workers still read below
  // it, one after another: the walk's thread destroys an ended walk only once
  // the last worker is done with it, which the sanitizers see, and a heap
  // that survives shows. The walk after them lists everything.
  void walksEndWhileWorkersLetGo() {
    DriveFixture f;
    const QByteArray expected = MakeTree(f);
    const ChildOutcome child = RunInChild([] {
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      for (int i = 0; i < 3000; ++i) {
        TSearchRec rec;
        if (FindFirst("C:\\tree\\*.*", faDirectory, rec) == 0)
          FindClose(rec);
      }
      return Listing("C:\\tree\\");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, expected);
  }

  // No thread to be had, as a user at the limit of its processes finds: the
  // walk lists everything alone.
  void threadsRefusedLeaveTheWalkWhole() {
    DriveFixture f;
    const QByteArray expected = MakeTree(f);
    const ChildOutcome child = RunInChild([] {
      // Root may start threads beyond any limit: the child stops being root.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return QByteArray("could not stop being root");
      const rlimit none{0, 0};
      if (setrlimit(RLIMIT_NPROC, &none) != 0)
        return QByteArray("no limit");
      SetTestReadAhead(TestReadAhead::kAsOnADisk);
      const int threads = Threads();
      int most = threads;
      const QByteArray listing =
          Listing("C:\\tree\\", [&](const AnsiString&) { most = std::max(most, Threads()); });
      return listing + (most == threads ? "\nno worker" : "\na worker started");
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, expected + "\nno worker");
  }
};

int main(int argc, char** argv) {
  // The test file systems mount in this process's own mounts.
  EnterPrivateMountNamespace();
  // As where io_uring and openat2 are refused, when the environment says so.
  const char* plain = std::getenv("VIDUVIZA_PLAIN_SYSTEM_CALLS");
  SetPlainSystemCalls(plain && std::string_view(plain) == "1");
  // A worker's abort must end its child at once, not after a debugger's look.
  std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(const_cast<char*>("-nocrashhandler"));
  QCoreApplication app(argc, argv);
  ReadAheadTest test;
  return QTest::qExec(&test, static_cast<int>(arguments.size()), arguments.data());
}

#include "ReadAheadTest.moc"
