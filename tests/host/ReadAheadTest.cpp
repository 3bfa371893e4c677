// SPDX-License-Identifier: GPL-3.0-or-later
// The walk reading ahead when things go wrong: a volume that never answers a
// read, mounted inside the tree; memory that runs out in a worker; few
// descriptors left; a file system whose reads call links directories. Each
// walk runs in a child process, so that a hang or an abort fails its test, not
// the run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QtTest>

#include "host/fs/Drives.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/fs/search/ReadAhead.h"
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

// A child still walking after this long hangs.
constexpr unsigned kWatchdogSeconds = 30;

// Every entry below directory (a drive path ending in "\"), one line each with
// its attribute word, walked as the tree is: into each entry whose word is
// exactly a plain directory. Calls each at every entry.
void Walk(const AnsiString& directory, QByteArrayList& lines, const std::function<void()>& each) {
  TSearchRec rec;
  if (FindFirst(directory + "*.*", faAnyFile, rec) != 0)
    return;
  do {
    if (rec.Name == "." || rec.Name == "..")
      continue;
    each();
    const AnsiString path = directory + rec.Name;
    lines << QByteArray(path.data(), path.size()) + ' ' + QByteArray::number(rec.Attr.Value());
    if (rec.Attr == faDirectory)
      Walk(path + "\\", lines, each);
  } while (FindNext(rec) == 0);
}

// The walk's lines sorted: the tests compare what is listed, not its order.
QByteArray Listing(
    const AnsiString& directory, const std::function<void()>& each = [] {}) {
  QByteArrayList lines;
  Walk(directory, lines, each);
  std::sort(lines.begin(), lines.end());
  return lines.join('\n');
}

// The threads of this process.
int Threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0)
      return std::atoi(line.c_str() + 8);
  }
  return -1;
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

QByteArray Sorted(QByteArrayList lines) {
  std::sort(lines.begin(), lines.end());
  return lines.join('\n');
}

// Runs body in a child process and returns what it returned, or why the child
// ended without returning (an exception, a signal). A child still running
// after kWatchdogSeconds hangs: it is killed, and release runs first to free
// what it may wait for in the kernel (a hung file system keeps even a killed
// process).
QByteArray InChild(
    const std::function<QByteArray()>& body, const std::function<void()>& release = [] {}) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0)
    return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    QByteArray result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = QByteArray("threw: ") + e.what();
    }
    for (qsizetype at = 0; at < result.size();) {
      const ssize_t n = write(channel[1], result.data() + at, result.size() - at);
      if (n <= 0)
        _exit(1);
      at += n;
    }
    _exit(0);
  }
  close(channel[1]);
  QByteArray result;
  bool hung = false;
  const QDeadlineTimer deadline{std::chrono::seconds(kWatchdogSeconds)};
  for (;;) {
    pollfd ready{channel[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
      hung = true;
      break;
    }
    char buffer[4096];
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    result.append(buffer, n);
  }
  close(channel[0]);
  if (hung) {
    release();
    kill(pid, SIGKILL);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return "no child";
  if (hung)
    return "the child hung";
  if (WIFSIGNALED(status))
    return QByteArray("child ended by signal: ") + strsignal(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0)
    return "child failed";
  return result;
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

bool IsMountRoot(const std::string& path) {
  struct statx stx {};
  return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
         (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The test file system served on a folder while the object lives; unmounted
// and ended when it goes, however the test ended.
class TestFileSystem {
 public:
  explicit TestFileSystem(std::vector<std::string> arguments) : mountPoint_(arguments.at(1)) {
#ifdef VIDUVIZA_TEST_FS
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      error_ = "no usable /dev/fuse";
      return;
    }
    arguments.insert(arguments.begin(), VIDUVIZA_TEST_FS);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Mounting takes the server a moment; it may also fail and end.
    for (int tries = 0; tries < 1000 && pid_ > 0; ++tries) {
      if (IsMountRoot(mountPoint_))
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
  ~TestFileSystem() {
    Stop();
  }
  TestFileSystem(const TestFileSystem&) = delete;
  TestFileSystem& operator=(const TestFileSystem&) = delete;

  // Why it is not mounted; empty once it is.
  const char* Error() const {
    return error_;
  }

  // Unmounts it and ends its server, which fails every request still
  // waiting for an answer. Never fails.
  void Stop() {
    if (pid_ <= 0)
      return;
    if (umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
      if (const pid_t helper = fork(); helper == 0) {
        execlp("fusermount3", "fusermount3", "-u", "-z", mountPoint_.c_str(), nullptr);
        _exit(127);
      } else if (helper > 0) {
        waitpid(helper, nullptr, 0);
      }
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
    TestFileSystem hung({"hang", f.Path(order[1] + "/hung")});
    if (*hung.Error())
      QSKIP(hung.Error());

    QCOMPARE(InChild(
                 [] {
                   SetReadAheadAlways(true);
                   return Listing("C:\\");
                 },
                 [&] { hung.Stop(); }),
             Sorted(expected));
  }

  // Allocations refused in the workers, when they start or once they work:
  // the walk lists what it lists alone, and the process lives on.
  void workersOutOfMemoryLeaveTheWalkWhole_data() {
    QTest::addColumn<bool>("whenTheyStart");
    QTest::newRow("when the workers start") << true;
    QTest::newRow("while they work") << false;
  }
  void workersOutOfMemoryLeaveTheWalkWhole() {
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
    const QByteArray alone = InChild([] { return Listing("C:\\tree\\"); });
    QCOMPARE(alone.count('\n'), 6 + 36 + 288 - 1);

    QCOMPARE(InChild([&] {
               SetReadAheadAlways(true);
               g_allowedThread = pthread_self();
               if (!whenTheyStart)
                 Listing("C:\\start\\");  // the workers start, memory to spare
               g_failOtherThreads = true;
               const QByteArray listing = Listing("C:\\tree\\");
               g_failOtherThreads = false;
               return g_refused > 0 ? listing : "no allocation was refused";
             }),
             alone);
  }

  // Three descriptors free: the walk lists every folder with the workers as
  // it does alone, for they give theirs back when the walk runs short.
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
    // left unless the worker gives its back.
    for (int i = 0; i < 10; ++i) {
      const std::string top = "tree/top" + std::to_string(i);
      dir(top);
      for (int j = 0; j < 200; ++j)
        file(top + "/f" + std::to_string(j));
      for (int j = 0; j < 20; ++j) {
        dir(top + "/d" + std::to_string(j));
        dir(top + "/d" + std::to_string(j) + "/e");
      }
    }
    const QByteArray all = Sorted(expected);
    QCOMPARE(InChild([] {
               rlimit limit{};
               getrlimit(RLIMIT_NOFILE, &limit);
               const rlimit few{LimitLeaving(3), limit.rlim_max};
               if (setrlimit(RLIMIT_NOFILE, &few) != 0)
                 return QByteArray("no limit");
               const QByteArray alone = Listing("C:\\tree\\");
               // The workers start with descriptors to spare, as the
               // sanitizers' first checks of their types need some.
               setrlimit(RLIMIT_NOFILE, &limit);
               SetReadAheadAlways(true);
               Listing("C:\\start\\");
               setrlimit(RLIMIT_NOFILE, &few);
               return alone + "\n--\n" + Listing("C:\\tree\\");
             }),
             all + "\n--\n" + all);
  }

  // A file system that reads links to a folder outside as directories: the
  // walk lists each link as a link and never what lies beyond it.
  void linksReadAsDirectoriesAreNotFollowed() {
    DriveFixture f;
    f.Dir("outside");
    f.Dir("outside/marker");
    f.Dir("lying");
    TestFileSystem lying({"lie", f.Path("lying"), f.Path("outside")});
    if (*lying.Error())
      QSKIP(lying.Error());
    DriveTable table;
    table.roots[kDriveC] = f.Root();
    table.roots[DriveIndex('D')] = f.Path("lying");
    InstallDriveTable(table);

    QByteArrayList expected;
    for (int i = 0; i < 8; ++i) {
      expected << "D:\\plain" + QByteArray::number(i) + " 16";
      expected << "D:\\link" + QByteArray::number(i) + " " +
                      QByteArray::number(faDirectory | faReparsePoint);
    }
    const auto listing = [](bool readAhead) {
      return InChild([=] {
        SetReadAheadAlways(readAhead);
        return Listing("D:\\");
      });
    };
    QCOMPARE(listing(false), Sorted(expected));
    QCOMPARE(listing(true), Sorted(expected));
  }

  // Reads that wait, as on a share where each is a round trip, put workers to
  // work unasked, more of them the longer reads wait; a cached tree gets
  // none. Either way the walk lists everything and gives every descriptor
  // back when it ends.
  void readsThatWaitBringWorkers_data() {
    QTest::addColumn<bool>("share");
    QTest::newRow("cached local tree") << false;
    QTest::newRow("share, 2 ms a round trip") << true;
  }
  void readsThatWaitBringWorkers() {
    QFETCH(bool, share);
    DriveFixture f;
    f.Dir("tree");
    std::optional<TestFileSystem> server;
    if (share) {
      server.emplace(std::vector<std::string>{"share", f.Path("tree"), "2000", "0", "exit"});
      if (*server->Error())
        QSKIP(server->Error());
    } else {
      const std::function<void(const std::string&, int)> make = [&](const std::string& at,
                                                                    int levels) {
        f.File(at + "/f");
        for (int i = 0; levels > 0 && i < 6; ++i) {
          f.Dir(at + "/d" + std::to_string(i));
          make(at + "/d" + std::to_string(i), levels - 1);
        }
      };
      make("tree", 3);
    }
    QByteArrayList expected;
    SharedTreeLines("C:\\tree\\", 3, expected);

    QCOMPARE(
        InChild([] {
          const int threads = Threads();
          const std::set<int> descriptors = OpenDescriptors();
          int most = threads;
          const QByteArray listing =
              Listing("C:\\tree\\", [&] { most = std::max(most, Threads()); });
          const int workers = most - threads;
          return listing + "\nworkers: " +
                 (workers > static_cast<int>(ReadAhead::kMinWorkers) ? "more than the fewest"
                  : workers > 0                                      ? "the fewest"
                                                                     : "none") +
                 "\nafter: " + (OpenDescriptors() == descriptors ? "all given back" : "some held");
        }),
        Sorted(expected) + "\nworkers: " + (share ? "more than the fewest" : "none") +
            "\nafter: all given back");
  }

  // A share that goes in the middle of a walk: the walk ends with what it
  // read, as where a folder vanished, and gives every descriptor back. No
  // worker is left on it: the walk's end waits for those on what it held.
  void shareThatGoesEndsTheWalk_data() {
    QTest::addColumn<QString>("gone");
    QTest::newRow("its server ends") << "exit";
    QTest::newRow("its requests fail") << "eio";
  }
  void shareThatGoesEndsTheWalk() {
    QFETCH(QString, gone);
    DriveFixture f;
    f.Dir("tree");
    TestFileSystem server({"share", f.Path("tree"), "500", "40", gone.toStdString()});
    if (*server.Error())
      QSKIP(server.Error());
    QByteArrayList all;
    SharedTreeLines("C:\\tree\\", 3, all);

    const QByteArrayList result =
        InChild([] {
          const std::set<int> descriptors = OpenDescriptors();
          const QByteArray listing = Listing("C:\\tree\\");
          return (OpenDescriptors() == descriptors ? QByteArray("all given back\n")
                                                   : QByteArray("some held\n")) +
                 listing;
        }).split('\n');
    QCOMPARE(result.first(), QByteArray("all given back"));
    const QByteArrayList listed = result.mid(1);
    QVERIFY2(!listed.isEmpty() && listed.size() < all.size(), "part of the tree is listed");
    for (const QByteArray& line : listed)
      QVERIFY2(all.contains(line), line.constData());
  }
};

int main(int argc, char** argv) {
  // The test file systems mount in this process's own mounts.
  EnterPrivateMountNamespace();
  // A worker's abort must end its child at once, not after a debugger's look.
  std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(const_cast<char*>("-nocrashhandler"));
  QCoreApplication app(argc, argv);
  ReadAheadTest test;
  return QTest::qExec(&test, static_cast<int>(arguments.size()), arguments.data());
}

#include "ReadAheadTest.moc"
