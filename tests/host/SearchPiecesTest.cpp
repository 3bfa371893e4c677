// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search's pieces, each alone: classifying an entry, the
// descriptor budget, the reader that gives up its descriptor, reading a
// subdirectory ahead, the read-ahead's schedule, the packed time; then the
// whole walk at the edge of the descriptor limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QtTest>

#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/DirectoryReader.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/PackedTime.h"
#include "host/fs/search/ReadAheadSchedule.h"
#include "host/fs/search/SubdirectoryRead.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/OpenDescriptors.h"

namespace {

bool privateMounts = false;

struct statx Statx(mode_t mode, bool mountRoot = false, bool kernelTellsMounts = true) {
  struct statx stx {};
  stx.stx_mode = mode;
  stx.stx_dev_major = 8;
  stx.stx_dev_minor = mountRoot && !kernelTellsMounts ? 2 : 1;
  if (kernelTellsMounts) {
    stx.stx_attributes_mask = STATX_ATTR_MOUNT_ROOT;
    stx.stx_attributes = mountRoot ? STATX_ATTR_MOUNT_ROOT : 0;
  }
  return stx;
}

// Directory records as getdents64 gives them.
std::string Records(const std::vector<std::pair<std::string, unsigned char>>& entries) {
  std::string bytes;
  for (const auto& [name, type] : entries) {
    const size_t length = (offsetof(dirent64, d_name) + name.size() + 1 + 7) & ~size_t(7);
    std::string record(length, '\0');
    auto* d = reinterpret_cast<dirent64*>(record.data());
    d->d_ino = 1;
    d->d_reclen = static_cast<unsigned short>(length);
    d->d_type = type;
    std::memcpy(record.data() + offsetof(dirent64, d_name), name.data(), name.size());
    bytes += record;
  }
  return bytes;
}

std::vector<std::string> Names(std::string_view records) {
  std::vector<std::string> names;
  DirectoryRecord record;
  while (TakeRecord(records, record))
    names.emplace_back(record.name);
  return names;
}

// The tree below path as a walk for the tree lists it: plain subdirectories,
// depth first.
void Walk(const AnsiString& path, std::vector<std::string>& out) {
  TSearchRec sr;
  if (FindFirst(path + "*.*", faDirectory, sr) != 0)
    return;
  do {
    if (sr.Name != "." && sr.Name != ".." && sr.Attr == faDirectory) {
      out.push_back(path + sr.Name);
      Walk(path + sr.Name + "\\", out);
    }
  } while (FindNext(sr) == 0);
  FindClose(sr);
}

// Runs body in a child process with only free descriptors beyond those open;
// returns body's result, or -1 when the child died.
int InChildWithFreeDescriptors(size_t free, const std::function<int()>& body) {
  return static_cast<int>(InChildProcess([&]() -> double {
    const size_t limit = OpenDescriptors().size() + free;
    const rlimit files{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
      return 3;
    try {
      return body();
    } catch (const std::exception&) {
      return 2;
    }
  }));
}

}  // namespace

class SearchPiecesTest : public QObject {
  Q_OBJECT

 private slots:
  void entryWords_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("statxRead");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("mountRoot");
    QTest::addColumn<bool>("kernelTellsMounts");
    QTest::addColumn<bool>("linkToDirectory");
    QTest::addColumn<int>("word");
    const bool T = true, F = false;
    QTest::newRow("plain directory")
        << QByteArray("d") << int(DT_DIR) << T << 0040755u << F << T << F << faDirectory;
    QTest::newRow("read-only directory") << QByteArray("d") << int(DT_DIR) << T << 0040555u << F
                                         << T << F << (faDirectory | faReadOnly);
    QTest::newRow("hidden directory") << QByteArray(".d") << int(DT_DIR) << T << 0040755u << F << T
                                      << F << (faDirectory | faHidden);
    QTest::newRow("mount root") << QByteArray("m") << int(DT_DIR) << T << 0040755u << T << T << F
                                << (faDirectory | faReparsePoint);
    QTest::newRow("other device, kernel silent") << QByteArray("m") << int(DT_DIR) << T << 0040755u
                                                 << T << F << F << (faDirectory | faReparsePoint);
    QTest::newRow("type unknown, a directory")
        << QByteArray("u") << int(DT_UNKNOWN) << T << 0040755u << F << T << F << faDirectory;
    QTest::newRow("link to a directory") << QByteArray("l") << int(DT_LNK) << T << 0120777u << F
                                         << T << T << (faDirectory | faReparsePoint);
    QTest::newRow("link to a file") << QByteArray("l") << int(DT_LNK) << T << 0120777u << F << T
                                    << F << (faArchive | faReparsePoint);
    QTest::newRow("file") << QByteArray("f") << int(DT_REG) << T << 0100644u << F << T << F
                          << faArchive;
    QTest::newRow("read-only file") << QByteArray("f") << int(DT_REG) << T << 0100444u << F << T
                                    << F << (faArchive | faReadOnly);
    QTest::newRow("directory, statx failed")
        << QByteArray("d") << int(DT_DIR) << F << 0u << F << T << F << faDirectory;
    QTest::newRow("link, statx failed")
        << QByteArray("l") << int(DT_LNK) << F << 0u << F << T << F << (faArchive | faReparsePoint);
  }
  // The whole word, and that what the read alone settles agrees with it.
  void entryWords() {
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(bool, statxRead);
    QFETCH(uint, mode);
    QFETCH(bool, mountRoot);
    QFETCH(bool, kernelTellsMounts);
    QFETCH(bool, linkToDirectory);
    QFETCH(int, word);
    const struct statx stx = Statx(mode, mountRoot, kernelTellsMounts);
    const DirectoryIdentity searched{makedev(8, 1), 2, 0040755};
    const int whole = WordOfEntry(name.toStdString(), static_cast<unsigned char>(type),
                                  statxRead ? &stx : nullptr, linkToDirectory, &searched);
    QCOMPARE(whole, word);
    const SettledBits settled = WordFromRead(name.toStdString(), static_cast<unsigned char>(type));
    QCOMPARE(settled.bits & settled.mask, whole & settled.mask);
  }

  void dotEntries() {
    const DirectoryIdentity writable{1, 2, 0040755}, readOnly{1, 2, 0040555};
    QCOMPARE(WordOfDotEntry(&writable), faDirectory);
    QCOMPARE(WordOfDotEntry(&readOnly), faDirectory | faReadOnly);
    QCOMPARE(WordOfDotEntry(nullptr), faDirectory);
    QCOMPARE(WordFromRead("..", DT_DIR).bits, faDirectory);
  }

  void budgetShares_data() {
    QTest::addColumn<qulonglong>("openFileLimit");
    QTest::addColumn<qulonglong>("walk");
    QTest::addColumn<qulonglong>("readAhead");
    QTest::newRow("unknown or unlimited") << 0ull << 1024ull << 256ull;
    QTest::newRow("8") << 8ull << 8ull << 2ull;
    QTest::newRow("9") << 9ull << 8ull << 2ull;
    QTest::newRow("17") << 17ull << 8ull << 2ull;
    QTest::newRow("64") << 64ull << 32ull << 8ull;
    QTest::newRow("1024") << 1024ull << 512ull << 128ull;
    QTest::newRow("1048576") << 1048576ull << 524288ull << 256ull;
  }
  // Half the process's descriptors at most (8 at least), a quarter of that
  // for the read-ahead, the rest for the searches, never none.
  void budgetShares() {
    QFETCH(qulonglong, openFileLimit);
    QFETCH(qulonglong, walk);
    QFETCH(qulonglong, readAhead);
    const size_t share = DescriptorBudget::WalkShare(openFileLimit);
    QCOMPARE(qulonglong(share), walk);
    QCOMPARE(qulonglong(DescriptorBudget::ReadAheadShare(share)), readAhead);
    QVERIFY(share - DescriptorBudget::ReadAheadShare(share) >= 6);
  }

  // The count follows every descriptor's life: moves, closes, destruction.
  void countedDescriptors() {
    DescriptorBudget budget;
    budget.SetLimit(2);
    {
      CountedFd a(budget, open("/dev/null", O_RDONLY | O_CLOEXEC));
      CountedFd b(budget, open("/dev/null", O_RDONLY | O_CLOEXEC));
      QCOMPARE(budget.Held(), size_t(2));
      QVERIFY(budget.Full());
      CountedFd c = std::move(a);
      QCOMPARE(budget.Held(), size_t(2));
      QVERIFY(!a.IsOpen());
      c = std::move(b);  // closes what c held
      QCOMPARE(budget.Held(), size_t(1));
      c.Close();
      c.Close();
      QCOMPARE(budget.Held(), size_t(0));
      CountedFd d(budget, open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    QCOMPARE(budget.Held(), size_t(0));
  }

  void readerResumes_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("giveUpAfter");
    QTest::newRow("empty") << 0 << QList<int>{0};
    QTest::newRow("small, at once") << 5 << QList<int>{0};
    QTest::newRow("small, midway") << 5 << QList<int>{3};
    QTest::newRow("several batches, often") << 3000 << QList<int>{1, 50, 51, 700, 2999};
    QTest::newRow("several batches, at the end") << 3000 << QList<int>{3002};
  }
  // A reader that gives its descriptor up and takes another reads on where it
  // stopped: every entry once, in the same order as a reader never stopped.
  void readerResumes() {
    QFETCH(int, entries);
    QFETCH(QList<int>, giveUpAfter);
    DriveFixture f;
    f.Dir("d");
    for (int i = 0; i < entries; ++i)
      f.File("d/entry-with-a-name-long-enough-to-fill-batches-" + std::to_string(i));
    DescriptorBudget budget;
    const auto openD = [&] {
      return CountedFd(budget, open(f.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    };
    std::vector<std::string> straight, resumed;
    DirectoryRecord record;
    {
      DirectoryReader reader;
      QCOMPARE(reader.Resume(openD()), 0);
      while (reader.Next(record) == 0)
        straight.emplace_back(record.name);
    }
    QCOMPARE(int(straight.size()), entries + 2);
    DirectoryReader reader;
    QCOMPARE(reader.Resume(openD()), 0);
    for (int read = 0;; ++read) {
      if (giveUpAfter.contains(read)) {
        reader.GiveUpDescriptor();
        QCOMPARE(budget.Held(), size_t(0));
        // What the batch in hand holds is read without a descriptor.
        std::vector<std::string> inHand = Names(reader.Unread());
        for (size_t i = 0; i < inHand.size(); ++i) {
          QCOMPARE(reader.Next(record), 0);
          resumed.emplace_back(record.name);
          ++read;
        }
        QCOMPARE(reader.Resume(openD()), 0);
      }
      const int result = reader.Next(record);
      if (result == ENOENT)
        break;
      QCOMPARE(result, 0);
      resumed.emplace_back(record.name);
    }
    QCOMPARE(resumed, straight);
  }

  void subdirectoryRead_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("read");
    QTest::newRow("directory") << QByteArray("dir") << true;
    QTest::newRow("link to a directory") << QByteArray("link") << false;
    QTest::newRow("gone") << QByteArray("gone") << false;
    QTest::newRow("file") << QByteArray("file") << false;
    QTest::newRow("fifo") << QByteArray("fifo") << false;
    QTest::newRow("mount root") << QByteArray("mounted") << false;
  }
  // A worker reads what its records claim is a directory only when it is one
  // of the walk's file system: never a link's target, never a mount root.
  void subdirectoryRead() {
    QFETCH(QByteArray, name);
    QFETCH(bool, read);
    DriveFixture f;
    f.Dir("tree");
    f.Dir("tree/dir");
    f.File("tree/dir/inside");
    f.Dir("outside");
    f.Dir("outside/secret");
    f.Link("tree/link", f.Path("outside"));
    f.File("tree/file");
    f.Fifo("tree/fifo");
    f.Dir("tree/mounted");
    if (name == "mounted") {
      if (!privateMounts)
        QSKIP("needs mounts of its own (root)");
      QVERIFY(mount(f.Path("outside").c_str(), f.Path("tree/mounted").c_str(), nullptr, MS_BIND,
                    nullptr) == 0);
    }
    const int parent = open(f.Path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(parent >= 0);
    struct stat parentStat {};
    QCOMPARE(fstat(parent, &parentStat), 0);
    std::vector<char> buffer(kReadAheadRecordBytes);
    const SubdirectoryRead result =
        ReadSubdirectory(parent, parentStat.st_dev, name.constData(), buffer.data());
    if (name == "mounted")
      umount2(f.Path("tree/mounted").c_str(), MNT_DETACH);
    close(parent);
    QCOMPARE(result.fd >= 0, read);
    if (!read) {
      QCOMPARE(result.size, size_t(0));
      return;
    }
    close(result.fd);
    QVERIFY(result.complete);
    std::vector<std::string> names = Names(std::string_view(buffer.data(), result.size));
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (std::vector<std::string>{".", "..", "inside"}));
  }

  // Subdirectories are read in the order a depth-first walk enters them;
  // files, links, dots and hidden names are not scheduled; the window bounds
  // what is held, half of it for the walk's own next steps.
  void scheduleOrderAndWindow() {
    DriveFixture f;
    f.Dir("a");
    f.Dir("a/a1");
    f.Dir("b");
    const int root = open(f.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ReadAheadSchedule schedule;
    schedule.SetWindow(6);
    ReadAheadSchedule::Node* walked = schedule.AddWalked(false);
    const std::string records = Records({{".", DT_DIR},
                                         {"..", DT_DIR},
                                         {"a", DT_DIR},
                                         {"file", DT_REG},
                                         {"link", DT_LNK},
                                         {".hidden", DT_DIR},
                                         {"b", DT_UNKNOWN},
                                         {"c", DT_DIR},
                                         {"d", DT_DIR}});
    QCOMPARE(schedule.Schedule(*walked, root, 0, records), size_t(3));  // the walk's half
    QVERIFY(!schedule.Scheduled(*walked));                              // d waits for room
    ReadAheadSchedule::Job jobA, jobA1, jobB;
    QVERIFY(schedule.StartNext(jobA));
    QCOMPARE(jobA.name, std::string("a"));
    QCOMPARE(jobA.parentFd, root);
    std::vector<char> buffer(kReadAheadRecordBytes);
    struct stat rootStat {};
    fstat(root, &rootStat);
    const SubdirectoryRead read = ReadSubdirectory(root, rootStat.st_dev, "a", buffer.data());
    QVERIFY(read.fd >= 0);
    // a's own subdirectory comes before a's later siblings.
    QCOMPARE(schedule.Finish(*jobA.node, read, buffer.data()), size_t(1));
    QVERIFY(schedule.StartNext(jobA1));
    QCOMPARE(jobA1.name, std::string("a1"));
    QVERIFY(schedule.StartNext(jobB));
    QCOMPARE(jobB.name, std::string("b"));
    // a is read and handed over with its records.
    QCOMPARE(schedule.Find(*walked, "a"), std::ptrdiff_t(0));
    QVERIFY(schedule.Readable(*walked, 0));
    ReadAheadSchedule::Taken taken;
    struct statx stx {};
    schedule.HandOver(*walked, 0, taken, stx);
    QVERIFY(taken.fd >= 0 && taken.complete);
    QVERIFY(S_ISDIR(stx.stx_mode));
    close(taken.fd);
    QCOMPARE(schedule.Descriptors(), size_t(0));
    // A refused read can never be handed over.
    const std::ptrdiff_t b = schedule.Find(*walked, "b");
    QVERIFY(b > 0);
    QVERIFY(schedule.Running(*walked, b));
    schedule.Finish(*jobB.node, SubdirectoryRead{}, buffer.data());
    QVERIFY(!schedule.Readable(*walked, b));
    // Everything below the walk's directories goes; the worker still on a1
    // finishes into a dropped node, whose descriptor is closed at once.
    QVERIFY(schedule.RunningAnywhere() == jobA1.node);
    schedule.DropAll();
    QVERIFY(!schedule.StartNext(jobB));
    schedule.Finish(*jobA1.node, ReadSubdirectory(root, rootStat.st_dev, "a", buffer.data()),
                    buffer.data());
    QCOMPARE(schedule.Descriptors(), size_t(0));
    QVERIFY(!schedule.RunningAnywhere());
    schedule.DiscardAll();
    schedule.Forget(*taken.node);
    close(root);
  }

  void packedTime_data() {
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<uint>("packed");
    QTest::newRow("1980-01-01 00:00:00") << 315532800ll << ((33u << 16) | 0u);
    QTest::newRow("1979-12-31 23:59:59") << 315532799ll << 0u;
    QTest::newRow("2026-12-15 21:58:27, seconds halved")
        << 1797371907ll
        << ((((46u << 9) | (12u << 5) | 15u) << 16) | (21u << 11) | (58u << 5) | 13u);
  }
  void packedTime() {
    QFETCH(qlonglong, seconds);
    QFETCH(uint, packed);
    setenv("TZ", "UTC", 1);
    tzset();
    QCOMPARE(PackedLocalTime(static_cast<time_t>(seconds)), packed);
  }

  // Threads do not survive a fork: a child of a process whose walks read
  // ahead walks with workers of its own and exits cleanly, destructors run.
  void forkAfterReadAhead() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer cannot follow threads that a forked child starts");
#endif
    DriveFixture f;
    for (int i = 0; i < 40; ++i) {
      f.Dir("d" + std::to_string(i));
      f.Dir("d" + std::to_string(i) + "/sub");
    }
    SetReadAheadAlways(true);
    std::vector<std::string> listed;
    Walk("C:\\", listed);
    const pid_t child = fork();
    if (child == 0) {
      std::vector<std::string> again;
      Walk("C:\\", again);
      exit(again == listed ? 0 : 1);
    }
    SetReadAheadAlways(false);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child was killed");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(int(listed.size()), 80);
  }

  // A level that gave its descriptor up takes one back by name only when the
  // name still leads to the directory it read: swapped for another one (or
  // for a link, which its opening refuses anyway), it ends instead of
  // reading the stranger's entries.
  void resumeChecksTheIdentity() {
    DriveFixture f;
    f.Dir("a");
    f.Dir("a/b");
    for (int i = 0; i < 6; ++i) {
      std::string chain = "a/b/s" + std::to_string(i);
      for (int depth = 0; depth < 8; ++depth, chain += "/n")
        f.Dir(chain);
    }
    const int result = InChildWithFreeDescriptors(4, [&] {
      std::vector<TSearchRec> open(16);
      const auto firstSubdirectory = [](TSearchRec& sr) {
        while (sr.Name == "." || sr.Name == "..") {
          if (FindNext(sr) != 0)
            return false;
        }
        return true;
      };
      // Down C:\a\b and one chain below it, every level kept open, so that b
      // gives its descriptor up.
      AnsiString path = "C:\\";
      if (FindFirst(path + "*.*", faDirectory, open[0]) != 0 || !firstSubdirectory(open[0]))
        return 5;
      size_t levels = 1;
      for (; levels < open.size(); ++levels) {
        path += open[levels - 1].Name + "\\";
        if (FindFirst(path + "*.*", faDirectory, open[levels]) != 0 ||
            !firstSubdirectory(open[levels]))
          break;
      }
      const std::string chainTop = open[2].Name;
      // The chain moves out of b, below a stranger, and b is swapped for
      // another stranger: both have subdirectories of the names b has. As
      // the chain closes, b's descriptor is looked for through the chain's
      // "..", then by b's name: each leads to a stranger.
      const auto stranger = [&](const std::string& folder) {
        f.Dir(folder);
        for (int i = 0; i < 6; ++i) {
          f.Dir(folder + "/s" + std::to_string(i));
          f.Dir(folder + "/s" + std::to_string(i) + "/intruder");
        }
      };
      stranger("a/x");
      if (rename(f.Path("a/b/" + chainTop).c_str(), f.Path("a/x/elsewhere").c_str()) != 0 ||
          rename(f.Path("a/b").c_str(), f.Path("moved").c_str()) != 0)
        return 6;
      stranger("a/b");
      for (size_t level = open.size(); level-- > 3;)
        FindClose(open[level]);
      std::vector<std::string> listed;
      while (FindNext(open[2]) == 0) {
        if (open[2].Name != "." && open[2].Name != ".." && open[2].Attr == faDirectory)
          Walk("C:\\a\\b\\" + open[2].Name + "\\", listed);
      }
      for (const std::string& name : listed) {
        if (name.find("intruder") != std::string::npos)
          return 1;
      }
      return 0;
    });
    QVERIFY2(result != 1, "the walk read the directory swapped in");
    QCOMPARE(result, 0);
  }

  void walkAtDescriptorLimits_data() {
    QTest::addColumn<int>("free");
    QTest::addColumn<bool>("readAhead");
    for (const int free : {3, 4, 8, 16, 64}) {
      for (const bool readAhead : {false, true}) {
        QTest::addRow("%d free, read-ahead %s", free, readAhead ? "on" : "off")
            << free << readAhead;
      }
    }
  }
  // However few descriptors are left, the walk lists every level, with or
  // without the read-ahead, and holds no more than its share.
  void walkAtDescriptorLimits() {
    QFETCH(int, free);
    QFETCH(bool, readAhead);
    DriveFixture f;
    std::string level = "t";
    f.Dir(level);
    for (int depth = 0; depth < 24; ++depth) {
      if (depth > 0)
        f.Dir(level);
      f.Dir(level + "/side");
      f.File(level + "/file");
      level += "/deeper";
    }
    std::vector<std::string> expected;
    Walk("C:\\", expected);
    QCOMPARE(int(expected.size()), 24 * 2);
    const int result = InChildWithFreeDescriptors(free, [&] {
      SetReadAheadAlways(readAhead);
      std::vector<std::string> listed;
      Walk("C:\\", listed);
      return listed == expected ? 0 : 1;
    });
    QVERIFY2(result != -1, "the walk's process died");
    QVERIFY2(result != 2, "the walk ran out of descriptors");
    QVERIFY2(result != 1, "the walk dropped or added a level");
    QCOMPARE(result, 0);
  }
};

int main(int argc, char** argv) {
  privateMounts = geteuid() == 0 && EnterPrivateMountNamespace();
  QCoreApplication app(argc, argv);
  SearchPiecesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SearchPiecesTest.moc"
