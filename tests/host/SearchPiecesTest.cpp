// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search's pieces, each alone: classifying an entry, the
// descriptor budget, the reader that gives up its descriptor, reading a
// subdirectory ahead, the read-ahead's schedule, the packed time; then the
// whole walk at the edge of the descriptor limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QtTest>

#include "host/fs/search/DescriptorBudget.h"
#include "host/fs/search/DirectoryRecords.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/fs/search/EntryClass.h"
#include "host/fs/search/PackedTime.h"
#include "host/fs/search/SubdirectoryBatch.h"
#include "host/fs/search/SubdirectoryOpen.h"
#include "host/fs/search/WalkMemory.h"
#include "host/fs/search/WalkNode.h"
#include "host/fs/search/WalkSession.h"
#include "host/fs/search/WorkerCount.h"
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
// depth first. Calls each at every subdirectory, once it is classified and
// before it is entered.
void Walk(
    const AnsiString& path, std::vector<std::string>& out,
    const std::function<void()>& each = [] {}) {
  TSearchRec sr;
  if (FindFirst(path + "*.*", faDirectory, sr) != 0)
    return;
  do {
    if (sr.Name != "." && sr.Name != ".." && sr.Attr == faDirectory) {
      each();
      out.push_back(path + sr.Name);
      Walk(path + sr.Name + "\\", out, each);
    }
  } while (FindNext(sr) == 0);
  FindClose(sr);
}

// Whether this process holds a descriptor of the directory at path, found
// without opening one.
bool HoldsDirectory(const std::string& path) {
  struct stat directory {};
  if (stat(path.c_str(), &directory) != 0)
    return false;
  for (const int fd : OpenDescriptorsBelowLimit()) {
    struct stat held {};
    if (fstat(fd, &held) == 0 && held.st_dev == directory.st_dev && held.st_ino == directory.st_ino)
      return true;
  }
  return false;
}

// Sets the time zone while it lives; then the one before (or none) again.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* before = std::getenv("TZ"))
      before_ = before;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (before_)
      setenv("TZ", before_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> before_;
};

// Runs body in a child process with only free descriptors beyond those open.
ChildOutcome RunInChildWithFreeDescriptors(size_t free, const std::function<QByteArray()>& body) {
  return RunInChild([&]() -> QByteArray {
    const size_t limit = OpenDescriptors().size() + free;
    const rlimit files{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
      return "no descriptor limit";
    return body();
  });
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
    // What cannot be looked at is never a plain directory.
    QTest::newRow("directory, statx failed") << QByteArray("d") << int(DT_DIR) << F << 0u << F << T
                                             << F << (faDirectory | faReparsePoint);
    QTest::newRow("link, statx failed")
        << QByteArray("l") << int(DT_LNK) << F << 0u << F << T << F << (faArchive | faReparsePoint);
    QTest::newRow("file, statx failed")
        << QByteArray("f") << int(DT_REG) << F << 0u << F << T << F << faArchive;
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
    const EntryStat stat = StatOf(Statx(mode, mountRoot, kernelTellsMounts));
    const dev_t searched = makedev(8, 1);
    const int whole = WordOfEntry(name.toStdString(), static_cast<unsigned char>(type),
                                  statxRead ? &stat : nullptr, linkToDirectory, &searched);
    QCOMPARE(whole, word);
    const SettledBits settled = WordFromRead(name.toStdString(), static_cast<unsigned char>(type));
    QCOMPARE(settled.bits & settled.mask, whole & settled.mask);
  }

  void wordsFromOpening_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("error");
    QTest::addColumn<uint>("mode");  // 0: nothing was seen of it
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("unsettled");
    QTest::newRow("opened") << int(DT_DIR) << 0 << 0040755u << faDirectory << 0;
    QTest::newRow("opened, read-only")
        << int(DT_DIR) << 0 << 0040555u << (faDirectory | faReadOnly) << 0;
    QTest::newRow("mount point") << int(DT_DIR) << EXDEV << 0u << (faDirectory | faReparsePoint)
                                 << faReadOnly;
    QTest::newRow("link") << int(DT_DIR) << ELOOP << 0u << faReparsePoint
                          << (faDirectory | faArchive);
    QTest::newRow("no directory") << int(DT_UNKNOWN) << ENOTDIR << 0u << faArchive
                                  << (faReadOnly | faReparsePoint);
    QTest::newRow("not readable, seen by name")
        << int(DT_DIR) << EACCES << 0040755u << faDirectory << 0;
    QTest::newRow("dead mount, seen by nothing")
        << int(DT_DIR) << ENOTCONN << 0u << (faDirectory | faReparsePoint) << faReadOnly;
    QTest::newRow("file, seen by name")
        << int(DT_UNKNOWN) << ENOTDIR << 0100444u << (faArchive | faReadOnly) << 0;
    QTest::newRow("gone") << int(DT_UNKNOWN) << ENOENT << 0u << faReparsePoint
                          << (faReadOnly | faDirectory | faArchive);
  }
  // What opening an entry as a subdirectory, and looking at it by name where
  // that failed, found settles its word; what nothing could be seen of is
  // never a plain directory.
  void wordsFromOpening() {
    QFETCH(int, type);
    QFETCH(int, error);
    QFETCH(uint, mode);
    QFETCH(int, bits);
    QFETCH(int, unsettled);
    const EntryStat stat = StatOf(Statx(mode));
    const SettledBits settled = WordFromOpening("d", static_cast<unsigned char>(type), error,
                                                mode ? &stat : nullptr, makedev(8, 1));
    QCOMPARE(settled.bits & settled.mask, bits);
    QCOMPARE(~settled.mask, unsettled);
  }

  void dotEntries() {
    const uint32_t writable = 0040755, readOnly = 0040555;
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
    QTest::newRow("65536") << 65536ull << 32768ull << 4096ull;
    QTest::newRow("1048576") << 1048576ull << 524288ull << 4096ull;
  }
  // Half the process's descriptors at most (8 at least), a quarter of that
  // for the workers, the rest for the walk's own thread, never none.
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
      QVERIFY(!budget.Fits(1));
      CountedFd c = std::move(a);
      QCOMPARE(budget.Held(), size_t(2));
      QVERIFY(!a.IsOpen());
      c = std::move(b);  // closes what c held
      QCOMPARE(budget.Held(), size_t(1));
      QVERIFY(budget.Fits(1) && !budget.Fits(2));
      c.Close();
      c.Close();
      QCOMPARE(budget.Held(), size_t(0));
      CountedFd d(budget, open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    QCOMPARE(budget.Held(), size_t(0));
  }

  void recordsReadToTheEnd_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("capacity");
    for (const char* where : {"temporary folder", "tmpfs"}) {
      for (const int entries : {0, 1, 40, 700, 3000}) {
        for (const int capacity : {int(kLargestRecord), 4096, 24 * 1024}) {
          QTest::addRow("%s, %d entries, %d bytes a read", where, entries, capacity)
              << QString(where) << entries << capacity;
        }
      }
    }
  }
  // Reading in pieces, trusting the file system's end mark where it has one
  // (ext4's, which saves the last empty read), and reading on from where a
  // closed descriptor stopped, gives every entry once: as many as readdir
  // gives, and the same.
  void recordsReadToTheEnd() {
    QFETCH(QString, where);
    QFETCH(int, entries);
    QFETCH(int, capacity);
    std::optional<DriveFixture> fixture;
    std::optional<QTemporaryDir> shm;
    std::string directory;
    if (where == "tmpfs") {
      if (access("/dev/shm", W_OK) != 0)
        QSKIP("no tmpfs at /dev/shm");
      shm.emplace(QStringLiteral("/dev/shm/viduviza-records-XXXXXX"));
      QVERIFY(shm->isValid());
      directory = shm->path().toStdString();
    } else {
      fixture.emplace();
      directory = fixture->Path("d");
      fixture->Dir("d");
    }
    for (int i = 0; i < entries; ++i) {
      const std::string name = std::string(size_t(i % 37) + 1, 'n') + std::to_string(i);
      const int fd = open((directory + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      QVERIFY(fd >= 0);
      close(fd);
    }
    std::vector<std::string> expected;
    DIR* dir = opendir(directory.c_str());
    QVERIFY(dir);
    while (const dirent* e = readdir(dir))
      expected.emplace_back(e->d_name);
    closedir(dir);
    std::sort(expected.begin(), expected.end());

    std::vector<char> buffer(static_cast<size_t>(capacity));
    std::vector<std::string> read;
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool endMarked = MarksReadEnd(fd);
    for (int reads = 0;; ++reads) {
      const RecordsRead got = ReadRecords(fd, buffer.data(), buffer.size(), endMarked);
      QCOMPARE(got.error, 0);
      const std::vector<std::string> names = Names(std::string_view(buffer.data(), got.size));
      read.insert(read.end(), names.begin(), names.end());
      if (got.complete)
        break;
      // Every other piece from a descriptor of its own, as a walk that gave
      // its descriptor up reads on.
      if (reads % 2 == 1) {
        const off_t resume = lseek(fd, 0, SEEK_CUR);
        close(fd);
        fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QCOMPARE(lseek(fd, resume, SEEK_SET), resume);
      }
    }
    close(fd);
    std::sort(read.begin(), read.end());
    QCOMPARE(read, expected);
  }

  void subdirectoryOpen_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("word");
    QTest::newRow("directory") << QByteArray("dir") << faDirectory;
    QTest::newRow("link to a directory") << QByteArray("link") << (faDirectory | faReparsePoint);
    QTest::newRow("gone") << QByteArray("gone") << (faDirectory | faReparsePoint);
    QTest::newRow("file") << QByteArray("file") << faArchive;
    QTest::newRow("fifo, never waited on") << QByteArray("fifo") << faArchive;
    QTest::newRow("mount root") << QByteArray("mounted") << (faDirectory | faReparsePoint);
  }
  // An entry is opened only as a directory of the walk's file system, and
  // classified from what was opened: never a link's target, never a mount
  // root. The same with openat2 and io_uring as with the plain system calls,
  // one at a time as in a batch.
  void subdirectoryOpen() {
    QFETCH(QByteArray, name);
    QFETCH(int, word);
    DriveFixture f;
    f.Dir("tree");
    f.Dir("tree/dir");
    f.Dir("outside");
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
    struct stat dirStat {};
    QCOMPARE(stat(f.Path("tree/dir").c_str(), &dirStat), 0);
    for (const bool plain : {false, true}) {
      SetPlainSystemCalls(plain);
      SubdirectoryBatch batch;
      const char* names[] = {name.constData(), "dir", name.constData()};
      OpenedSubdirectory opened[3];
      batch.Open(parent, parentStat.st_dev, names, 3, opened);
      opened[0] = OpenSubdirectory(parent, parentStat.st_dev, name.constData());
      for (const OpenedSubdirectory& o : {opened[0], opened[2]}) {
        QCOMPARE(o.fd >= 0, word == faDirectory);
        if (o.fd >= 0) {
          QVERIFY(o.statKnown && S_ISDIR(o.stat.mode));
          QCOMPARE(o.stat.inode, uint64_t(dirStat.st_ino));
        }
        // The word as a walk takes it: the read called each a directory.
        const SettledBits settled =
            WordFromOpening(name.toStdString(), DT_DIR, o.error, o.statKnown ? &o.stat : nullptr,
                            parentStat.st_dev);
        const bool linkToDirectory = name == "link";
        const int whole = settled.mask == ~0 ? settled.bits
                                             : WordOfEntry(name.toStdString(), DT_DIR,
                                                           o.statKnown ? &o.stat : nullptr,
                                                           linkToDirectory, &parentStat.st_dev) |
                                                   (settled.bits & settled.mask);
        QCOMPARE(whole & ~faReadOnly, word);
      }
      QVERIFY(opened[1].fd >= 0);
      for (const OpenedSubdirectory& o : opened) {
        if (o.fd >= 0)
          batch.Close(o.fd);
      }
      batch.CloseQueued();
    }
    SetPlainSystemCalls(false);
    if (name == "mounted")
      umount2(f.Path("tree/mounted").c_str(), MNT_DETACH);
    close(parent);
  }

  // Having the kernel fetch directories' records leaves them as they were:
  // each then reads whole, no descriptor stays open, not even where an entry
  // has the very name looked up (a folder, or a link out, never followed),
  // and the ring's next openings get their own results, not the lookups'.
  void fetchingRecordsChangesNothing() {
    DriveFixture f;
    f.Dir("tree");
    f.Dir("outside");
    const char* const names[] = {"a", "b", "c"};
    for (const char* name : names)
      f.Dir(std::string("tree/") + name);
    for (int i = 0; i < 300; ++i)
      f.File("tree/a/f" + std::to_string(i));
    f.Dir(std::string("tree/b/") + SubdirectoryBatch::kFetchName);
    f.Link(std::string("tree/c/") + SubdirectoryBatch::kFetchName, f.Path("outside"));
    SubdirectoryBatch batch;
    if (!batch.SetUpRing())
      QSKIP("the kernel gives no io_uring here");
    const int parent = open(f.Path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(parent >= 0);
    struct stat parentStat {};
    QCOMPARE(fstat(parent, &parentStat), 0);
    OpenedSubdirectory opened[3];
    batch.Open(parent, parentStat.st_dev, names, 3, opened);
    int fds[3];
    for (size_t i = 0; i < 3; ++i) {
      QVERIFY(opened[i].fd >= 0);
      fds[i] = opened[i].fd;
    }
    const std::set<int> held = OpenDescriptors();
    batch.FetchRecords(fds, 3);
    QCOMPARE(OpenDescriptors(), held);
    std::vector<char> buffer(64 * 1024);
    for (size_t i = 0; i < 3; ++i) {
      const RecordsRead read = ReadRecords(fds[i], buffer.data(), buffer.size(), false);
      QVERIFY(read.complete);
      std::vector<std::string> got = Names(std::string_view(buffer.data(), read.size));
      std::vector<std::string> expected;
      DIR* dir = opendir(f.Path(std::string("tree/") + names[i]).c_str());
      QVERIFY(dir);
      while (const dirent* e = readdir(dir))
        expected.emplace_back(e->d_name);
      closedir(dir);
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      QCOMPARE(got, expected);
    }
    OpenedSubdirectory again[3];
    batch.Open(parent, parentStat.st_dev, names, 3, again);
    for (size_t i = 0; i < 3; ++i) {
      QVERIFY(again[i].fd >= 0 && again[i].statKnown);
      QCOMPARE(again[i].stat.inode, opened[i].stat.inode);
      batch.Close(opened[i].fd);
      batch.Close(again[i].fd);
    }
    batch.CloseQueued();
    close(parent);
  }

  // A directory that may not be read is not opened, but still seen by name
  // for what it is: a directory, whose search then finds nothing.
  void subdirectoryNotReadable() {
    DriveFixture f;
    f.Dir("tree");
    f.Dir("tree/locked", 0311);
    QString why;
    const bool ran = AsUnprivilegedUser([&] {
      const int parent = open(f.Path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat parentStat {};
      fstat(parent, &parentStat);
      const OpenedSubdirectory o = OpenSubdirectory(parent, parentStat.st_dev, "locked");
      close(parent);
      if (o.error != EACCES || o.fd >= 0 || !o.statKnown || !S_ISDIR(o.stat.mode))
        why = QString("error %1, fd %2, mode %3").arg(o.error).arg(o.fd).arg(o.stat.mode, 0, 8);
    });
    if (!ran)
      QSKIP("cannot run as another user");
    QVERIFY2(why.isEmpty(), qPrintable(why));
  }

  void blockNodes_data() {
    QTest::addColumn<bool>("withHidden");
    QTest::addColumn<QByteArrayList>("nodes");
    QTest::newRow("hidden names left out") << false << QByteArrayList{"a", "b", "c"};
    QTest::newRow("hidden names too") << true << QByteArrayList{"a", ".hidden", "b", "c"};
  }
  // A block gets a node for each entry that may be a plain subdirectory, in
  // the order read, named by the block's own copy of the records.
  void blockNodes() {
    QFETCH(bool, withHidden);
    QFETCH(QByteArrayList, nodes);
    const std::string records = Records({{".", DT_DIR},
                                         {"..", DT_DIR},
                                         {"a", DT_DIR},
                                         {"file", DT_REG},
                                         {"link", DT_LNK},
                                         {".hidden", DT_DIR},
                                         {"b", DT_UNKNOWN},
                                         {"fifo", DT_FIFO},
                                         {"c", DT_DIR}});
    WalkMemory memory(1);
    QVERIFY(memory.Replenish());
    WalkMemory::Cursor cursor(WalkMemory::Carver::kWalk);
    WalkBlock* block = MakeBlock(memory, cursor, records, RecordsRead{records.size(), true, 0, 0},
                                 withHidden, nullptr);
    QVERIFY(block);
    QByteArrayList got;
    for (uint32_t i = 0; i < block->childCount; ++i) {
      const WalkNode& node = block->children[i];
      QVERIFY(node.name >= block->records && node.name < block->records + block->recordsSize);
      QCOMPARE(node.parent, block);
      QCOMPARE(node.Seen(), WalkNode::kUnclaimed);
      got << QByteArray(node.name);
    }
    QCOMPARE(got, nodes);
    QCOMPARE(Names(block->Records()).size(), size_t(9));
    Release(block);
    memory.Release(cursor);
  }

  // The memory of a walk: blocks from chunks only the walk's thread takes
  // from the heap, as many as it may; a chunk whose blocks all went back
  // serves again; room is made before a read, or refused.
  void walkMemory() {
    WalkMemory memory(2);
    WalkMemory::Cursor cursor(WalkMemory::Carver::kWalk);
    QVERIFY(!memory.Allocate(cursor, 16));  // no chunk taken yet
    QVERIFY(memory.Replenish());
    QCOMPARE(memory.Chunks(), size_t(2));
    QVERIFY(!memory.Allocate(cursor, WalkMemory::kLargestBlock + 1));
    std::vector<void*> blocks;
    while (void* block = memory.Allocate(cursor, 1000))
      blocks.push_back(block);
    QVERIFY(blocks.size() > 400);  // two chunks' worth, then nothing more
    QVERIFY(!memory.Replenish());  // the most chunks are in use
    for (void* block : blocks)
      WalkMemory::Free(block);
    memory.Release(cursor);
    QVERIFY(memory.Replenish());
    void* again = memory.Allocate(cursor, 1000);
    QVERIFY(again);
    WalkMemory::Free(again);
    memory.Release(cursor);
    // Room for the largest block, made before a read, or refused.
    WalkMemory one(1);
    WalkMemory::Cursor at(WalkMemory::Carver::kWalk);
    QVERIFY(!one.MakeRoom(at));
    QVERIFY(one.Replenish());
    QVERIFY(one.MakeRoom(at));
    void* largest = one.Allocate(at, WalkMemory::kLargestBlock);
    QVERIFY(largest);
    QVERIFY(!one.MakeRoom(at));  // too little left, and no spare ready
    WalkMemory::Free(largest);
    QVERIFY(one.Replenish());
    QVERIFY(one.MakeRoom(at));
    one.Release(at);
    // Room made ahead leaves a chunk in use until it is full: a small block
    // still comes from it, next to the largest one.
    WalkMemory two(2);
    QVERIFY(two.Replenish());
    WalkMemory::Cursor on(WalkMemory::Carver::kWalk);
    QVERIFY(two.MakeRoom(on));
    char* big = static_cast<char*>(two.Allocate(on, WalkMemory::kLargestBlock));
    QVERIFY(two.MakeRoom(on));
    char* small = static_cast<char*>(two.Allocate(on, 1000));
    QVERIFY(big && small > big && small < big + WalkMemory::kChunkBytes);
    WalkMemory::Free(big);
    WalkMemory::Free(small);
    two.Release(on);
    QVERIFY(two.Replenish());
    QCOMPARE(two.Chunks(), size_t(2));
    // Once every chunk exists, the last spares are left to the walk's thread.
    constexpr size_t kCap = WalkMemory::kKeptForWalk + 1;
    WalkMemory capped(kCap);
    WalkMemory::Cursor fill(WalkMemory::Carver::kWalk);
    std::vector<void*> filled;
    while (capped.Chunks() < kCap && capped.Replenish()) {
      while (void* block = capped.Allocate(fill, WalkMemory::kLargestBlock))
        filled.push_back(block);
    }
    QCOMPARE(capped.Chunks(), kCap);
    for (void* block : filled)
      WalkMemory::Free(block);
    capped.Release(fill);  // every chunk spare now
    WalkMemory::Cursor worker(WalkMemory::Carver::kWorker);
    QVERIFY(capped.MakeRoom(worker));
    void* read = capped.Allocate(worker, WalkMemory::kLargestBlock);
    QVERIFY(read);
    QVERIFY(!capped.MakeRoom(worker));
    WalkMemory::Cursor walk(WalkMemory::Carver::kWalk);
    QVERIFY(capped.MakeRoom(walk));
    void* own = capped.Allocate(walk, WalkMemory::kLargestBlock);
    QVERIFY(own);
    WalkMemory::Free(read);
    WalkMemory::Free(own);
    capped.Release(walk);
  }

  // What one walk's threads hand each other, node by node: a node is read by
  // one thread; one dropped while claimed is settled by its reader, whose
  // block goes; the window bounds what is claimed ahead; the latest offer is
  // taken first, and one with nothing left to claim is passed over.
  void nodesHandedOver() {
    DriveFixture f;
    f.Dir("d");
    const int root = open(f.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const EntryStat rootStat = StatOf(*StatxOfDescriptor(root));
    WalkSession session(root, rootStat, 2, 4);
    QVERIFY(session.Memory().Replenish());
    WalkMemory::Cursor cursor(WalkMemory::Carver::kWalk);
    const std::string records = Records({{"a", DT_DIR}, {"b", DT_DIR}, {"c", DT_DIR}});
    WalkBlock* block = MakeBlock(session.Memory(), cursor, records,
                                 RecordsRead{records.size(), true, 0, 0}, false, nullptr);
    QVERIFY(block);
    WalkNode& a = block->children[0];
    WalkNode& b = block->children[1];
    WalkNode& c = block->children[2];

    QVERIFY(a.Claim());
    QVERIFY(!a.Claim());
    session.Claimed(1);
    QVERIFY(b.Claim());
    session.Claimed(1);
    QVERIFY(!session.RoomAhead());  // two claimed of a window of two
    a.block = MakeBlock(session.Memory(), cursor, "", RecordsRead{0, true, 0, 0}, false, &a);
    session.DropNode(a);  // the walk's thread lets it go while it is read
    QVERIFY(!session.Publish(a));
    QCOMPARE(a.Seen(), WalkNode::kDropped);
    QVERIFY(!a.block);
    QVERIFY(session.RoomAhead());
    QVERIFY(session.Publish(b));
    QVERIFY(!session.WaitFor(b));  // done: no wait
    session.Unclaim(b);            // a published node stays published
    QCOMPARE(b.Seen(), WalkNode::kDone);

    QVERIFY(session.OfferNodes(block, 0, false));
    QVERIFY(session.OfferNodes(block, 2, false));
    WalkSession::Offer offer;
    QVERIFY(session.TakeOffer(offer));
    QCOMPARE(offer.first, 2u);  // the latest first
    Release(offer.block);
    QVERIFY(c.Claim());
    QVERIFY(!session.TakeOffer(offer));  // nothing left to claim in the other
    session.DropBlock(block);
    session.Memory().Release(cursor);
    session.Close();
  }

  void workerCount_data() {
    QTest::addColumn<int>("cores");
    QTest::addColumn<qlonglong>("waitUs");
    QTest::addColumn<int>("window");
    QTest::addColumn<qulonglong>("addressSpaceLeft");
    QTest::addColumn<qulonglong>("memoryAvailable");
    QTest::addColumn<int>("workers");
    const qulonglong none = 0, plenty = 64ull << 30;
    QTest::newRow("one core, cached") << 1 << 0ll << 1024 << none << plenty << 0;
    QTest::newRow("two cores, cached") << 2 << 0ll << 1024 << none << plenty << 1;
    QTest::newRow("eight cores, cached") << 8 << 0ll << 1024 << none << plenty << 7;
    QTest::newRow("sixteen cores, cached, the most") << 16 << 0ll << 1024 << none << plenty << 7;
    QTest::newRow("sixteen cores, a disk's wait") << 16 << 100ll << 1024 << none << plenty << 16;
    QTest::newRow("a disk's wait, the fewest") << 2 << 100ll << 1024 << none << plenty << 16;
    QTest::newRow("one core, reads wait") << 1 << 100ll << 1024 << none << plenty << 16;
    QTest::newRow("a share's wait") << 2 << 2000ll << 1024 << none << plenty << 40;
    QTest::newRow("a slow share, the most") << 2 << 20000ll << 1024 << none << plenty << 64;
    QTest::newRow("a small window") << 2 << 20000ll << 20 << none << plenty << 10;
    QTest::newRow("little address space left")
        << 2 << 20000ll << 1024 << (100ull << 20) << plenty << 12;
    QTest::newRow("no address space left") << 8 << 20000ll << 1024 << 1ull << plenty << 0;
    QTest::newRow("little memory") << 2 << 20000ll << 1024 << none << (40ull << 20) << 5;
  }
  // One worker for each core beside the walk's thread on a cached tree, 7
  // at most; where reads wait, one for each 50 microseconds of the wait, 16 to 64; an
  // eighth of what the process may still map and of the memory available at
  // most.
  void workerCount() {
    QFETCH(int, cores);
    QFETCH(qlonglong, waitUs);
    QFETCH(int, window);
    QFETCH(qulonglong, addressSpaceLeft);
    QFETCH(qulonglong, memoryAvailable);
    QFETCH(int, workers);
    QCOMPARE(int(WorkerCount::Wanted(size_t(cores), std::chrono::microseconds(waitUs),
                                     size_t(window), addressSpaceLeft, memoryAvailable)),
             workers);
  }

  void packedTime_data() {
    QTest::addColumn<QByteArray>("zone");  // POSIX TZ: "<+0530>-5:30" is 5:30 ahead of UTC
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<uint>("packed");
    QTest::newRow("1980-01-01 00:00:00 UTC")
        << QByteArray("UTC") << 315532800ll << ((33u << 16) | 0u);
    QTest::newRow("1979-12-31 23:59:59 UTC") << QByteArray("UTC") << 315532799ll << 0u;
    QTest::newRow("2026-12-15 21:58:27 UTC, seconds halved")
        << QByteArray("UTC") << 1797371907ll
        << ((((46u << 9) | (12u << 5) | 15u) << 16) | (21u << 11) | (58u << 5) | 13u);
    // Local time, not UTC: the same instants on other clocks.
    QTest::newRow("1980-01-01 05:29:59 at +05:30, 1979 in UTC")
        << QByteArray("<+0530>-5:30") << 315532799ll
        << ((33u << 16) | (5u << 11) | (29u << 5) | 29u);
    QTest::newRow("1979-12-31 21:00:00 at -03:00, 1980 in UTC")
        << QByteArray("<-03>3") << 315532800ll << 0u;
    QTest::newRow("2026-12-16 03:28:27 at +05:30, the next day")
        << QByteArray("<+0530>-5:30") << 1797371907ll
        << ((((46u << 9) | (12u << 5) | 16u) << 16) | (3u << 11) | (28u << 5) | 13u);
  }
  void packedTime() {
    QFETCH(QByteArray, zone);
    QFETCH(qlonglong, seconds);
    QFETCH(uint, packed);
    const TimeZone local(zone.constData());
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
    SetTestReadAhead(TestReadAhead::kAsOnADisk);
    std::vector<std::string> listed;
    Walk("C:\\", listed);
    ChildOptions options;
    options.runExitHandlers = true;  // destructors run
    const ChildOutcome child = RunInChild(
        [&]() -> QByteArray {
          std::vector<std::string> again;
          Walk("C:\\", again);
          return again == listed ? "the same walk" : "another walk";
        },
        options);
    SetTestReadAhead(TestReadAhead::kAsTheProgramRuns);
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("the same walk"));
    QCOMPARE(int(listed.size()), 80);
  }

  // A level that gave its descriptor up (b, with few left) takes one back by
  // name only when the name still leads to the directory it read: swapped for
  // another one (or for a link, which its opening refuses anyway), it ends
  // instead of reading the stranger's entries.
  void resumeChecksTheIdentity() {
    DriveFixture f;
    f.Dir("a");
    f.Dir("a/b");
    for (int i = 0; i < 6; ++i) {
      std::string chain = "a/b/s" + std::to_string(i);
      for (int depth = 0; depth < 8; ++depth, chain += "/n")
        f.Dir(chain);
    }
    const ChildOutcome child = RunInChildWithFreeDescriptors(4, [&]() -> QByteArray {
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
        return "C:\\ not searched";
      size_t levels = 1;
      for (; levels < open.size(); ++levels) {
        path += open[levels - 1].Name + "\\";
        if (FindFirst(path + "*.*", faDirectory, open[levels]) != 0 ||
            !firstSubdirectory(open[levels]))
          break;
      }
      const std::string chainTop = open[2].Name;
      // Only a level that gave its descriptor up takes one back, and only
      // then is there an identity to check.
      if (HoldsDirectory(f.Path("a/b")))
        return "b kept its descriptor";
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
        return "not moved";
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
          return "read the directory swapped in";
      }
      return "read no stranger";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("read no stranger"));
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
  // without the read-ahead, and holds no more than its share: half the
  // process's limit, 8 at least. The tree is deeper than the share where 64
  // are free, so a walk that held a descriptor for each level would hold more.
  void walkAtDescriptorLimits() {
    QFETCH(int, free);
    QFETCH(bool, readAhead);
    constexpr int kDepth = 48;
    DriveFixture f;
    std::string level = "t";
    f.Dir(level);
    for (int depth = 0; depth < kDepth; ++depth) {
      if (depth > 0)
        f.Dir(level);
      f.Dir(level + "/side");
      f.File(level + "/file");
      level += "/deeper";
    }
    std::vector<std::string> expected;
    Walk("C:\\", expected);
    QCOMPARE(int(expected.size()), kDepth * 2);
    const ChildOutcome child = RunInChildWithFreeDescriptors(free, [&]() -> QByteArray {
      SetTestReadAhead(readAhead ? TestReadAhead::kAsOnADisk : TestReadAhead::kAsTheProgramRuns);
      const size_t share = DescriptorBudget::WalkShare(DescriptorBudget::OpenFileLimit());
      const size_t before = OpenDescriptorsBelowLimit().size();
      size_t most = 0;
      std::vector<std::string> listed;
      Walk("C:\\", listed,
           [&] { most = std::max(most, OpenDescriptorsBelowLimit().size() - before); });
      return (listed == expected ? "every level" : "dropped or added a level") +
             (most <= share ? QByteArray(", within its share")
                            : ", " + QByteArray::number(qulonglong(most)) + " held of a share of " +
                                  QByteArray::number(qulonglong(share)));
    });
    // A walk out of descriptors throws.
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("every level, within its share"));
  }
};

int main(int argc, char** argv) {
  privateMounts = geteuid() == 0 && EnterPrivateMountNamespace();
  QCoreApplication app(argc, argv);
  SearchPiecesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SearchPiecesTest.moc"
