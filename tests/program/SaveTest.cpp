// SPDX-License-Identifier: GPL-3.0-or-later
// Saving both listings through the shared save dialog: the two file formats
// byte for byte, the dialog's settings and memory, every failure shown without
// losing what a file held before, and every kind of target saved as the
// kernel's access rules allow, keeping what the file is.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "app/Form1.h"
#include "host/base/Exceptions.h"
#include "host/fs/Drives.h"
#include "host/fs/FileStream.h"
#include "host/runtime/MessageBox.h"
#include "tests/support/Boxes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Fixture.h"
#include "tests/support/SideProcess.h"
#include "tests/support/TestDriver.h"

namespace {

// Answers the next save dialogs and records how each one opened.
struct DialogAnswers {
  QList<SaveDialogAnswer> opened;  // FileName and FilterIndex as each dialog opened
  QList<std::optional<SaveDialogAnswer>> next;
  DialogAnswers() {
    SetSaveDialogSeam([this](const TSaveDialog& d) -> std::optional<SaveDialogAnswer> {
      opened.append({d.FileName, d.FilterIndex});
      return next.isEmpty() ? std::nullopt : next.takeFirst();
    });
  }
  ~DialogAnswers() { SetSaveDialogSeam(nullptr); }
};

// Clicks a save button; the dialog answers with path and filter.
void Save(QPushButton* button, DialogAnswers& dialog, const AnsiString& path, int filter = 1) {
  dialog.next.append(SaveDialogAnswer{path, filter});
  QTest::mouseClick(button, Qt::LeftButton);
}

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
const QByteArray kOld = "old bytes";

void Require(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error("setting up: " + what);
}

// The listing saved by every row: "C:\src" and sixty subfolders of 120-byte
// names, over 7 KB, so that it fills a one-page disk or pipe.
std::string SourceName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "dir%03d", i);
  return name + std::string(114, 'x');
}
void MakeSource(const Fixture& f) {
  f.Dir("src");
  for (int i = 0; i < 60; ++i)
    f.Dir("src/" + SourceName(i));
}
QByteArray SourceListing() {
  QByteArray text = "C:\\src\r\n";
  for (int i = 0; i < 60; ++i)
    text += "\t" + QByteArray::fromStdString(SourceName(i)) + "\r\n";
  return text;
}

// The names in a folder, sorted.
QByteArrayList Names(const std::string& folder) {
  QByteArrayList names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
        names << d->d_name;
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The extended attributes (ACLs among them) of what a path leads to, as
// "name=value", sorted.
QByteArrayList Attributes(const std::string& path) {
  QByteArrayList attributes;
  char list[4096];
  const ssize_t size = listxattr(path.c_str(), list, sizeof list);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(list + at)) + 1) {
    char value[256];
    const ssize_t n = getxattr(path.c_str(), list + at, value, sizeof value);
    attributes << QByteArray(list + at) + "=" + QByteArray(value, n < 0 ? 0 : int(n));
  }
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

struct SideKind {
  SideProcess::PathBody body;
  const char* on;           // the host path it acts on, below the fixture
  const char* unavailable;  // why a row cannot run where it cannot set up
};
const SideKind kWatcher{PermissionWatcher, "d",
                        "fanotify permission events are not available here"};
const SideKind kStalledReader{StalledReader, "d/pipe", "cannot resize a FIFO's buffer here"};
const SideKind kQuittingReader{QuittingReader, "d/pipe", "cannot resize a FIFO's buffer here"};

// Who saves a row's file: root, or nobody where root would pass the checks.
enum class User { Root, Nobody };
// The box a save ends with.
enum class Box { None, CreateError, WriteError };
// What the folder d holds before a row's save.
enum class Setup {
  Empty,
  OwnWritable,
  OwnReadOnly,
  OthersReadOnly,
  OthersSharedInSticky,
  PrivateWatched,
  HardLinks,
  ExtendedAttribute,
  LinkToFile,
  DanglingLink,
  LinkLoop,
  PlantedLink,
  FullDisk,
  FullDiskHardLinks,
  ReadOnlyMount,
  Fifo,
  FifoStalledReader,
  FifoQuittingReader,
  DeviceNode,
  Directory,
};

const std::string kFullDiskName = std::string(236, 'f') + ".txt";

void Folder(const Fixture& f, unsigned mode, uid_t owner = kRoot) {
  f.Dir("d", mode);
  Require(chown(f.Path("d").c_str(), owner, owner == kRoot ? 0 : kNoGroup) == 0, "chown d");
}

// A file in d holding the old bytes.
void OldFile(const Fixture& f, const std::string& name, unsigned mode, uid_t owner = kRoot) {
  f.File("d/" + name, kOld.toStdString(), mode);
  Require(lchown(f.Path("d/" + name).c_str(), owner, owner == kRoot ? 0 : kNoGroup) == 0, "chown");
}

void HardLink(const Fixture& f, const char* name, const char* second) {
  Require(link(f.Path(std::string("d/") + name).c_str(),
               f.Path(std::string("d/") + second).c_str()) == 0,
          "link");
}

// d as a small file system of its own; the mount goes with the test's
// private mount namespace.
const char* SmallDisk(const Fixture& f, const char* options) {
  if (!CanMount())
    return "no private mount namespace here; mounts are untested";
  f.Dir("d");
  Require(mount("none", f.Path("d").c_str(), "tmpfs", 0, options) == 0, "tmpfs");
  return nullptr;
}

// Builds d for a row. Returns why the row cannot run here, or nullptr.
const char* Prepare(const Fixture& f, Setup setup) {
  switch (setup) {
    case Setup::Empty:
      Folder(f, 0755);
      return nullptr;
    case Setup::OwnWritable:
    case Setup::OwnReadOnly:
      Folder(f, 0755, kNobody);
      OldFile(f, "own.txt", setup == Setup::OwnWritable ? 0640 : 0444, kNobody);
      return nullptr;
    case Setup::OthersReadOnly:
      Folder(f, 0777);
      OldFile(f, "root.txt", 0644);
      return nullptr;
    case Setup::OthersSharedInSticky:
      Folder(f, 01777);
      OldFile(f, "shared.txt", 0666);
      return nullptr;
    case Setup::PrivateWatched:
      Folder(f, 01777);
      OldFile(f, "private.txt", 0600);
      return nullptr;
    case Setup::HardLinks:
      Folder(f, 0755);
      OldFile(f, "a.txt", 0644);
      HardLink(f, "a.txt", "b.txt");
      return nullptr;
    case Setup::ExtendedAttribute:
      Folder(f, 0755);
      OldFile(f, "x.txt", 0644);
      if (setxattr(f.Path("d/x.txt").c_str(), "user.x", "kept", 4, 0) != 0)
        return "this file system takes no user extended attributes";
      return nullptr;
    case Setup::LinkToFile:
      Folder(f, 0755);
      OldFile(f, "target.txt", 0640);
      f.Link("d/link.txt", "target.txt");
      return nullptr;
    case Setup::DanglingLink:
      Folder(f, 0755);
      f.Link("d/dangling", "made.txt");
      return nullptr;
    case Setup::LinkLoop:
      Folder(f, 0755);
      f.Link("d/loop", "loop");
      return nullptr;
    case Setup::PlantedLink:
      if (ReadFile("/proc/sys/fs/protected_symlinks").trimmed() != "1")
        return "the kernel's link protection is off here (fs.protected_symlinks)";
      Folder(f, 01777);
      OldFile(f, "root.txt", 0644);
      f.Link("d/planted", "root.txt");
      Require(lchown(f.Path("d/planted").c_str(), kNobody, kNoGroup) == 0, "chown");
      return nullptr;
    case Setup::FullDisk:
    case Setup::FullDiskHardLinks:
      // One page, which the old bytes take.
      if (const char* why = SmallDisk(f, "size=4k,mode=0755"))
        return why;
      OldFile(f, setup == Setup::FullDisk ? kFullDiskName : "a.txt", 0644);
      if (setup == Setup::FullDiskHardLinks)
        HardLink(f, "a.txt", "b.txt");
      return nullptr;
    case Setup::ReadOnlyMount:
      if (const char* why = SmallDisk(f, "mode=0755"))
        return why;
      OldFile(f, "old.txt", 0644);
      Require(mount(nullptr, f.Path("d").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
              "read-only");
      return nullptr;
    case Setup::Fifo:
    case Setup::FifoStalledReader:
    case Setup::FifoQuittingReader:
      Folder(f, 0755);
      f.Fifo("d/pipe");
      return nullptr;
    case Setup::DeviceNode: {
      Folder(f, 0755);
      const std::string node = f.Path("d/null");
      if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        return "cannot make a device node here";
      const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0)
        return "device nodes cannot be opened on this file system";
      close(fd);
      return nullptr;
    }
    case Setup::Directory:
      Folder(f, 0755);
      f.Dir("d/sub");
      return nullptr;
  }
  return nullptr;
}

// The process that runs beside a row's save, if any.
const SideKind* SideOf(Setup setup) {
  switch (setup) {
    case Setup::PrivateWatched:
      return &kWatcher;
    case Setup::FifoStalledReader:
      return &kStalledReader;
    case Setup::FifoQuittingReader:
      return &kQuittingReader;
    default:
      return nullptr;
  }
}

// Makes this process's file systems seem to lack unnamed files: an openat with
// O_TMPFILE fails with EOPNOTSUPP from now on. Returns false when it cannot.
bool RefuseUnnamedFiles() {
  constexpr unsigned kTmpFileBit = 020000000;  // O_TMPFILE without the O_DIRECTORY it includes
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Traces the child pid, stopped for it, through its system calls, and sends
// it signal the moment a save's new file first gets a name there (a file
// created under a fresh name, or an unnamed one linked), before the child runs
// on; signalled tells whether it was sent. Returns waitpid's status for the
// child's end. Never fails.
int SignalOnceNamed(pid_t pid, int signal, bool& signalled) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
    return status;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
  }
  unsigned long long call = 0;
  unsigned long long flags = 0;
  int passOn = 0;
  while (ptrace(PTRACE_SYSCALL, pid, nullptr, passOn) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFSTOPPED(status)) {
    passOn = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      passOn = WSTOPSIG(status);  // a signal for the child: delivered as it was
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
      continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call = info.entry.nr;
      flags = info.entry.args[2];
      continue;
    }
    const bool names = (call == SYS_openat && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) ||
                       call == SYS_linkat;
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && !signalled && names && info.exit.rval >= 0) {
      kill(pid, signal);
      signalled = true;
    }
  }
  return status;
}

}  // namespace

Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Box)

// The tests that need root: they make files of two users and save as either,
// make device nodes, mount and watch with fanotify.
class SaveAsRootTest : public QObject {
  Q_OBJECT

 private slots:
  // Every kind of target, saved as the user who would meet its rule: the
  // kernel's access rules decide, a failed save changes nothing, and a saved
  // file keeps its kind, owner, mode, links and attributes.
  void saveObeysTheKernel_data() {
    QTest::addColumn<User>("user");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("name");  // saved to as C:\d\<name>
    QTest::addColumn<Box>("box");
    QTest::addColumn<bool>("saved");  // the file holds the listing, else its old bytes
    // What the name leads to afterwards: type and mode (0: nothing), owner, links.
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("links");
    QTest::addColumn<QByteArray>("created");  // the one name the save adds to d
    const auto row = [](const char* title, User user, Setup setup, const QByteArray& name, Box box,
                        bool saved, uint mode, uint owner = kRoot, uint links = 1,
                        const QByteArray& created = {}) {
      QTest::newRow(title) << user << setup << name << box << saved << mode << owner << links
                           << created;
    };
    using enum Setup;
    const auto R = User::Root, N = User::Nobody;
    const auto none = Box::None, create = Box::CreateError, write = Box::WriteError;
    const QByteArray longName = QByteArray(251, 'n') + ".txt";
    row("new file", R, Empty, "new.txt", none, true, S_IFREG | 0644, kRoot, 1, "new.txt");
    row("own writable file", N, OwnWritable, "own.txt", none, true, S_IFREG | 0640, kNobody);
    row("read-only own file", N, OwnReadOnly, "own.txt", create, false, S_IFREG | 0444, kNobody);
    row("another user's read-only file", N, OthersReadOnly, "root.txt", create, false,
        S_IFREG | 0644);
    row("another user's 0666 file in a sticky folder", N, OthersSharedInSticky, "shared.txt", none,
        true, S_IFREG | 0666);
    row("own 0600 file, watched", R, PrivateWatched, "private.txt", none, true, S_IFREG | 0600);
    row("two hard links", R, HardLinks, "a.txt", none, true, S_IFREG | 0644, kRoot, 2);
    row("extended attribute", R, ExtendedAttribute, "x.txt", none, true, S_IFREG | 0644);
    row("link to a file", R, LinkToFile, "link.txt", none, true, S_IFREG | 0640);
    row("dangling link", R, DanglingLink, "dangling", none, true, S_IFREG | 0644, kRoot, 1,
        "made.txt");
    row("link loop", R, LinkLoop, "loop", create, false, 0);
    row("another user's link in a sticky folder", R, PlantedLink, "planted", create, false,
        S_IFREG | 0644);
    row("255-byte new name", R, Empty, longName, none, true, S_IFREG | 0644, kRoot, 1, longName);
    row("full disk, 240-byte name", R, FullDisk, QByteArray::fromStdString(kFullDiskName), write,
        false, S_IFREG | 0644);
    row("two hard links on a full disk", R, FullDiskHardLinks, "a.txt", write, false,
        S_IFREG | 0644, kRoot, 2);
    row("read-only mount", R, ReadOnlyMount, "old.txt", create, false, S_IFREG | 0644);
    row("FIFO with no reader", R, Fifo, "pipe", create, false, S_IFIFO | 0644);
    row("FIFO whose reader stops", R, FifoStalledReader, "pipe", write, false, S_IFIFO | 0644);
    row("FIFO whose reader quits", R, FifoQuittingReader, "pipe", write, false, S_IFIFO | 0644);
    row("private device node", R, DeviceNode, "null", none, false, S_IFCHR | 0600);
    row("directory", R, Directory, "sub", create, false, S_IFDIR | 0755, kRoot, 2);
  }
  void saveObeysTheKernel() {
    QFETCH(User, user);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, name);
    QFETCH(Box, box);
    QFETCH(bool, saved);
    QFETCH(uint, mode);
    QFETCH(uint, owner);
    QFETCH(uint, links);
    QFETCH(QByteArray, created);
    Fixture f;
    MakeSource(f);
    if (const char* why = Prepare(f, setup))
      QSKIP(why);
    const std::string path = f.Path("d/" + name.toStdString());
    const QByteArrayList namesBefore = Names(f.Path("d"));
    const QByteArrayList attributesBefore = Attributes(path);
    struct stat before {};
    const bool existed = lstat(path.c_str(), &before) == 0;
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\src", kTree);
    std::optional<SideProcess> side;
    if (const SideKind* kind = SideOf(setup)) {
      side.emplace(kind->body, f.Path(kind->on));
      if (!side->Ready())
        QSKIP(kind->unavailable);
    }
    const AnsiString drivePath = "C:\\d\\" + name.toStdString();
    const auto save = [&] { Save(form.ButSaveTree, dialog, drivePath); };
    if (user == User::Nobody)
      QVERIFY(AsUnprivilegedUser(save));
    else
      save();
    QCOMPARE(QString::fromStdString(side ? side->Finish() : std::string()), QString());

    const QStringList texts[] = {
        {},
        {QString::fromStdString("Datei " + drivePath + " kann nicht erstellt werden.")},
        {"Stream-Schreibfehler."}};
    QCOMPARE(boxes.texts, texts[static_cast<int>(box)]);
    struct stat st {};
    const uint reached = stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    QCOMPARE(QString::number(reached, 8), QString::number(mode, 8));
    if (reached != 0) {
      QCOMPARE(uint(st.st_uid), owner);
      QCOMPARE(uint(st.st_nlink), links);
    }
    if (S_ISREG(reached))
      QCOMPARE(ReadFile(path), saved ? SourceListing() : kOld);
    struct stat after {};
    if (existed)  // a link stays a link, a device a device
      QCOMPARE(lstat(path.c_str(), &after) == 0 ? after.st_mode & S_IFMT : 0u,
               before.st_mode & S_IFMT);
    QCOMPARE(Attributes(path), attributesBefore);
    QByteArrayList namesAfter = namesBefore;
    if (!created.isEmpty())
      namesAfter << created;
    std::sort(namesAfter.begin(), namesAfter.end());
    QCOMPARE(Names(f.Path("d")), namesAfter);  // and nothing is left behind
  }

  void fullDiskKeepsTheOldFile() {
    if (!CanMount())
      QSKIP("no private mount namespace here; a full disk is untested");
    Fixture f;
    f.Dir("many");
    for (int i = 0; i < 300; ++i)
      f.Dir("many/" + std::string(200, 'a' + i % 26) + std::to_string(i));
    f.Dir("small");
    QVERIFY(mount("none", f.Path("small").c_str(), "tmpfs", 0, "size=16k") == 0);
    f.File("small/old.txt", "old bytes");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\many", kTree);
    Save(form.ButSaveTree, dialog, "C:\\small\\old.txt");
    QCOMPARE(boxes.texts, QStringList{"Stream-Schreibfehler."});
    QCOMPARE(ReadFile(f.Path("small/old.txt")), QByteArray("old bytes"));
    QCOMPARE(QDir(QString::fromStdString(f.Path("small"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"old.txt"});
    QCOMPARE(form.Tree1->Items.Count(), 301);
  }

  void deviceStaysADevice() {
    Fixture f;
    if (mknod(f.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      QSKIP("cannot make a device node here; saving onto a device is untested");
    }
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\", kTree);
    Save(form.ButSaveTree, dialog, "C:\\null");
    QVERIFY(boxes.texts.isEmpty());
    struct stat st {};
    QVERIFY(stat(f.Path("null").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
  }
};

class SaveTest : public QObject {
  Q_OBJECT

 private slots:
  void treeFileExample() {
    Fixture f;
    f.Dir("Data");
    f.Dir("Data/b");
    f.Dir("Data/a");
    f.Dir("Data/a/x");
    TForm1 form;
    DialogAnswers dialog;
    List(form, "C:\\Data", kTree);
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    QCOMPARE(ReadFile(f.Path("tree.txt")), QByteArray("C:\\Data\r\n\ta\r\n\t\tx\r\n\tb\r\n"));
  }

  // Names keep their bytes and escapes; edits and the prefix are saved as shown.
  void bothFormatsByteForByte() {
    Fixture f;
    f.Dir("caf\xe9");
    f.Dir("a\\b");
    f.Dir("line\nfeed");
    f.File("f\xe9.txt");
    TForm1 form;
    DialogAnswers dialog;
    QTest::mouseClick(form.ChkPrefix, Qt::LeftButton);
    QTest::keyClicks(form.EdiPrefix, "> ");
    List(form, "C:\\", kTree);
    form.Tree1->Items.GetFirstNode().SetText("edited root");
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    QCOMPARE(ReadFile(f.Path("tree.txt")),
             QByteArray("edited root\r\n\t> a/5Cb\r\n\t> caf\xe9\r\n\t> line/0Afeed\r\n"));

    List(form, "C:\\", kFileList);
    Save(form.ButSaveMemo, dialog, "C:\\list.txt");
    QByteArray expected = "Files in\r\nC:\\:\r\n\r\n> f\xe9.txt\r\n> tree.txt\r\n";
    QByteArray saved = ReadFile(f.Path("list.txt"));
    QCOMPARE(saved.size(), expected.size());  // the two files may come in either order
    QVERIFY(saved.startsWith("Files in\r\nC:\\:\r\n\r\n> "));
    QVERIFY(saved.contains("\r\n> f\xe9.txt\r\n") && saved.contains("> tree.txt\r\n"));
    QVERIFY(saved.endsWith("\r\n"));
  }

  void typedTextIsSavedAsTyped() {
    Fixture f;
    TForm1 form;
    DialogAnswers dialog;
    form.Mem1->setFocus();
    QTest::keyClicks(form.Mem1, "one");
    QTest::keyClick(form.Mem1, Qt::Key_Return);
    QTest::keyClicks(form.Mem1, "two");
    Save(form.ButSaveMemo, dialog, "C:\\typed.txt");
    QCOMPARE(ReadFile(f.Path("typed.txt")), QByteArray("one\r\ntwo"));
  }

  void eachCommandSavesItsOwnView() {
    Fixture f;
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Save(form.ButSaveTree, dialog, "C:\\empty-tree.txt");
    Save(form.ButSaveMemo, dialog, "C:\\empty-list.txt");
    QCOMPARE(ReadFile(f.Path("empty-tree.txt")), QByteArray());
    QCOMPARE(ReadFile(f.Path("empty-list.txt")), QByteArray());
    QVERIFY(QFileInfo::exists(QString::fromStdString(f.Path("empty-list.txt"))));

    List(form, "C:\\", kTree);
    List(form, "C:\\d", kFileList);  // the list is in front now
    Save(form.ButSaveTree, dialog, "C:\\tree.txt");
    QCOMPARE(ReadFile(f.Path("tree.txt")), QByteArray("C:\\\r\n\td\r\n"));
    Save(form.ButSaveMemo, dialog, "C:\\list.txt");
    QCOMPARE(ReadFile(f.Path("list.txt")), QByteArray("Files in\r\nC:\\d:\r\n\r\n"));
  }

  // One dialog for both commands: path and filter carry over; cancel keeps them.
  void theDialogRemembers() {
    Fixture f;
    TForm1 form;
    DialogAnswers dialog;
    QCOMPARE(form.SavDlg->InitialDir, "C:\\");
    Save(form.ButSaveTree, dialog, "C:\\first.all", 2);
    dialog.next.append(std::nullopt);
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);  // cancelled
    QTest::mouseClick(form.ButSaveTree, Qt::LeftButton);  // cancelled too
    QCOMPARE(dialog.opened.size(), 3);
    QCOMPARE(dialog.opened[0].fileName, "");
    QCOMPARE(dialog.opened[0].filterIndex, 0);
    for (int i : {1, 2}) {
      QCOMPARE(dialog.opened[i].fileName, "C:\\first.all");
      QCOMPARE(dialog.opened[i].filterIndex, 2);
    }
    QCOMPARE(ReadFile(f.Path("first.all")), QByteArray());
    QStringList names =
        QDir(QString::fromStdString(f.Root())).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(names,
             QStringList{"first.all"});  // cancelling wrote nothing, and no new file is left over
  }

  // The real dialog: settings as defined, and a typed name gets ".txt".
  void realDialog() {
    Fixture f;
    f.Dir("start");
    QVERIFY(chdir(f.Path("start").c_str()) == 0);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(d);
      QCOMPARE(d->nameFilters(), (QStringList{"Textdateien (*.txt)", "AlleDateien (*)"}));
      QCOMPARE(d->selectedNameFilter(), QString("Textdateien (*.txt)"));
      QCOMPARE(d->defaultSuffix(), QString("txt"));
      QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
      QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
      QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
      QCOMPARE(d->windowModality(), Qt::ApplicationModal);
      QCOMPARE(d->directory().absolutePath(), QString::fromStdString(f.Path("start")));
      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name);
      name->setText(QStringLiteral("plain"));
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QCOMPARE(form.SavDlg->FileName, "C:\\start\\plain.txt");
    QCOMPARE(form.SavDlg->FilterIndex, 1);
    QVERIFY(QFileInfo::exists(QString::fromStdString(f.Path("start/plain.txt"))));
  }

  // Names in any encoding reach the file: a start folder whose name is not
  // UTF-8 works like any other (the name is typed after what the file-name
  // field offers), and so does an offered name that is not.
  void realDialogAnyBytes_data() {
    QTest::addColumn<QByteArray>("start");    // the folder the program starts in
    QTest::addColumn<QByteArray>("offered");  // the name the dialog shows first
    QTest::addColumn<QString>("typed");       // typed over it, unless empty
    QTest::addColumn<QByteArray>("chosen");
    QTest::newRow("start folder not UTF-8") << QByteArray("caf\xe9") << QByteArray() << "bare-name"
                                            << QByteArray("C:\\caf\xe9\\bare-name.txt");
    QTest::newRow("offered name not UTF-8")
        << QByteArray("d") << QByteArray("C:\\caf\xe9\\f\xe9.txt") << ""
        << QByteArray("C:\\caf\xe9\\f\xe9.txt");
  }
  void realDialogAnyBytes() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, offered);
    QFETCH(QString, typed);
    QFETCH(QByteArray, chosen);
    Fixture f;
    f.Dir("caf\xe9");
    f.Dir("d");
    QVERIFY(chdir(f.Path(start.toStdString()).c_str()) == 0);
    TForm1 form;
    form.SavDlg->FileName = offered.toStdString();
    Boxes boxes;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!name)
        return d ? d->reject() : void();
      name->end(false);
      QTest::keyClicks(name, typed);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(QByteArray::fromStdString(form.SavDlg->FileName), chosen);
    QVERIFY(access(HostPathOf(form.SavDlg->FileName).value_or("").c_str(), F_OK) == 0);
  }

  // A name longer than the file system takes: the dialog says why it cannot
  // be saved instead of only greying out its Save button, in lines that keep
  // the dialog and its buttons on the screen.
  void realDialogTooLongAName_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("258 characters") << 258;
    QTest::newRow("300 characters") << 300;
  }
  void realDialogTooLongAName() {
    QFETCH(int, length);
    Fixture f;
    f.Dir("start");
    QVERIFY(chdir(f.Path("start").c_str()) == 0);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QString name(length, u'n');
    QString said;
    QRect area;
    QRect dialog;
    QList<QRect> buttons;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d)
        return;
      if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(name);
      QCoreApplication::processEvents();  // the dialog's layout takes the message in
      for (const QLabel* label : d->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().startsWith(u"Datei "))
          said = label->text().remove(u'\n');
      }
      area = d->screen()->availableGeometry();
      dialog = d->frameGeometry();
      for (const QPushButton* button : d->findChildren<QPushButton*>()) {
        if (button->isVisible())
          buttons << QRect(button->mapToGlobal(QPoint()), button->size());
      }
      d->reject();
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QCOMPARE(said, "Datei C:\\start\\" + name + " kann nicht erstellt werden.");
    QVERIFY2(area.contains(dialog),
             qPrintable(QStringLiteral("the dialog is %1 wide, the screen %2")
                            .arg(dialog.width())
                            .arg(area.width())));
    QVERIFY(buttons.size() >= 2);  // Save and Cancel
    for (const QRect& button : buttons)
      QVERIFY(area.contains(button));
  }

  // In a folder whose path is not UTF-8 (which Qt's dialog cannot hold) the
  // dialog opens in the nearest folder whose path is, with the way down
  // before the name, never in an internal path such as /proc/self/fd/N; Up
  // goes to that folder's real parent, and a save lands in the folder the
  // user chose, the next dialog opening the same way.
  void realDialogFolderNotUtf8() {
    Fixture f;
    f.Dir("lists");
    f.Dir("lists/caf\xe9");
    f.Dir("lists/caf\xe9/sub");
    f.Dir("lists/caf\xe9/sub/more");
    const QString shown = QString::fromStdString(f.Path("lists"));
    const QString way = DecodeText("caf\xe9/sub/more/");
    QVERIFY(chdir(f.Path("lists/caf\xe9/sub/more").c_str()) == 0);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Boxes boxes;
    QStringList opened;  // what each dialog showed: its folder and file name
    QString up;
    const auto answer = [&](const QString& typed) {
      QTimer::singleShot(0, [&, typed] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
          return d ? d->reject() : void();
        opened << d->directory().absolutePath() << name->text();
        for (const QComboBox* box : d->findChildren<QComboBox*>()) {
          for (int i = 0; i < box->count(); ++i)
            opened << box->itemText(i);
        }
        if (auto* toParent = d->findChild<QToolButton*>(QStringLiteral("toParentButton"))) {
          toParent->click();
          up = d->directory().absolutePath();
          d->setDirectory(shown);
        }
        name->end(false);
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
      });
      QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    };
    answer(QStringLiteral("first"));
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(QByteArray::fromStdString(form.SavDlg->FileName),
             QByteArray("C:\\lists\\caf\xe9\\sub\\more\\first.txt"));
    QVERIFY(access(f.Path("lists/caf\xe9/sub/more/first.txt").c_str(), F_OK) == 0);
    QVERIFY(opened.size() >= 2);
    QCOMPARE(opened[0], shown);
    QCOMPARE(opened[1], way);
    QCOMPARE(up, QString::fromStdString(f.Root()));

    opened.clear();
    answer(QString());  // the offered name as it is
    QCOMPARE(opened[0], shown);
    QCOMPARE(opened[1], way + QStringLiteral("first.txt"));
    QCOMPARE(QByteArray::fromStdString(form.SavDlg->FileName),
             QByteArray("C:\\lists\\caf\xe9\\sub\\more\\first.txt"));
    for (const QString& text : opened)
      QVERIFY2(!text.contains(QStringLiteral("/proc")), qPrintable(text));
  }

  // On a screen with room for it, the dialog opens wide enough that every
  // column of its detail view shows its header and its texts whole.
  void realDialogShowsEveryColumn() {
    Fixture f;
    f.Dir("start");
    f.Dir("start/a folder");
    f.File("start/a-file-with-a-long-name.txt", "x");
    QVERIFY(chdir(f.Path("start").c_str()) == 0);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QStringList cut;
    QRect area;
    QRect dialog;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* view = d ? d->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
      if (!view)
        return d ? d->reject() : void();
      QAbstractItemModel* model = view->model();
      // The folder is read in the background.
      if (!QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 2; }))
        cut << QStringLiteral("the folder's two entries");
      QHeaderView* header = view->header();
      int columns = 0;
      for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
          continue;
        columns += header->sectionSize(column);
        if (header->sectionSize(column) < header->sectionSizeHint(column))
          cut << QStringLiteral("header %1").arg(column);
        for (int row = 0; column > 0 && row < model->rowCount(view->rootIndex()); ++row) {
          const QModelIndex index = model->index(row, column, view->rootIndex());
          if (view->sizeHintForIndex(index).width() > header->sectionSize(column))
            cut << index.data().toString();
        }
      }
      if (columns > view->viewport()->width())
        cut << QStringLiteral("%1 of %2 pixels of columns")
                   .arg(view->viewport()->width())
                   .arg(columns);
      area = d->screen()->availableGeometry();
      dialog = d->frameGeometry();
      d->reject();
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u',')));
    QVERIFY(area.contains(dialog));
  }

  void cannotCreate_data() {
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("missing folder") << false << QByteArray("C:\\missing\\x.txt");
    QTest::newRow("a folder") << false << QByteArray("C:\\locked");
    QTest::newRow("no write permission") << true << QByteArray("C:\\locked\\x.txt");
  }
  void cannotCreate() {
    QFETCH(bool, asNobody);
    QFETCH(QByteArray, path);
    Fixture f;
    f.Dir("locked", 0555);
    f.Dir("d");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\", kTree);
    List(form, "C:\\", kFileList);
    const auto save = [&] { Save(form.ButSaveTree, dialog, path.toStdString()); };
    if (asNobody) {
      if (!AsUnprivilegedUser(save))
        QSKIP("cannot switch to an unprivileged user to test permissions");
    } else {
      save();
    }
    QCOMPARE(boxes.texts,
             QStringList{"Datei " + QString::fromLatin1(path) + " kann nicht erstellt werden."});
    QCOMPARE(form.Tree1->Items.Count(), 2);  // both listings are still there
    QCOMPARE(form.Mem1->Lines().Count(), 4);
    List(form, "C:\\d", kTree);  // and the program goes on
    QCOMPARE(form.Tree1->Items.Count(), 1);
  }

  // A folder that lets the user write only the existing file.
  void writableFileInAClosedFolder() {
    Fixture f;
    f.Dir("closed");
    f.File("closed/list.txt", "old", 0666);
    chmod(f.Path("closed").c_str(), 0555);
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    List(form, "C:\\", kTree);
    const bool ran =
        AsUnprivilegedUser([&] { Save(form.ButSaveTree, dialog, "C:\\closed\\list.txt"); });
    if (!ran)
      QSKIP("cannot switch to an unprivileged user to test permissions");
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(ReadFile(f.Path("closed/list.txt")), QByteArray("C:\\\r\n"));
  }

  // Nobody reads the FIFO: the save fails at once instead of hanging.
  void fifoWithoutReader() {
    Fixture f;
    f.Fifo("pipe");
    TForm1 form;
    DialogAnswers dialog;
    Boxes boxes;
    Save(form.ButSaveMemo, dialog, "C:\\pipe");
    QCOMPARE(boxes.texts, QStringList{"Datei C:\\pipe kann nicht erstellt werden."});
  }

  // The folder stops taking names once every byte is written: the save fails,
  // and the target and the folder are as they were, with no new file left.
  void folderClosedBeforeTheRename() {
    if (geteuid() != 0)
      QSKIP("needs root: the folder belongs to nobody, who saves");
    Fixture f;
    Folder(f, 0755, kNobody);
    OldFile(f, "old.txt", 0644, kNobody);
    bool failed = false;
    QVERIFY(AsUnprivilegedUser([&] {
      TFileStream stream("C:\\d\\old.txt");
      stream.WriteBuffer("new bytes", 9);
      chmod(f.Path("d").c_str(), 0555);
      try {
        stream.Close();
      } catch (const EWriteError&) {
        failed = true;
      }
    }));
    QVERIFY(failed);
    QCOMPARE(ReadFile(f.Path("d/old.txt")), kOld);
    QCOMPARE(Names(f.Path("d")), QByteArrayList{"old.txt"});
  }

  // A logout, Ctrl+C or a closed terminal ends the program amid a save: the
  // target keeps its bytes and no new file is left, with or without unnamed
  // files on the file system.
  void signalDuringASave_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("unnamedFiles");
    for (const bool unnamed : {true, false}) {
      const char* files = unnamed ? "" : ", no O_TMPFILE";
      QTest::addRow("SIGTERM%s", files) << int(SIGTERM) << unnamed;
      QTest::addRow("SIGINT%s", files) << int(SIGINT) << unnamed;
      QTest::addRow("SIGHUP%s", files) << int(SIGHUP) << unnamed;
    }
  }
  void signalDuringASave() {
    QFETCH(int, signal);
    QFETCH(bool, unnamedFiles);
    Fixture f;
    f.Dir("d");
    f.File("d/old.txt", kOld.toStdString());
    const ChildOutcome child = RunInChild([&]() -> QByteArray {
      if (!unnamedFiles && !RefuseUnnamedFiles())
        return "no filter";
      TFileStream stream("C:\\d\\old.txt");
      stream.WriteBuffer("new bytes", 9);
      kill(getpid(), signal);
      return "lived on after the signal";
    });
    if (child.ending == ChildEnding::kReturned && child.output == "no filter")
      QSKIP("cannot filter system calls here; a file system without O_TMPFILE is untested");
    // By that signal, or by the test runner's handler for it.
    QVERIFY2(child.ending == ChildEnding::kSignalled, child.Why());
    QCOMPARE(ReadFile(f.Path("d/old.txt")), kOld);
    QCOMPARE(Names(f.Path("d")), QByteArrayList{"old.txt"});
  }

  // The signal comes the moment the new file has a name, before anything
  // else runs: the name is already armed for removal, with or without
  // unnamed files on the file system.
  void signalTheMomentTheNewFileIsNamed_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("unnamedFiles");
    QTest::addRow("SIGTERM, no O_TMPFILE") << int(SIGTERM) << false;
    QTest::addRow("SIGHUP, no O_TMPFILE") << int(SIGHUP) << false;
    QTest::addRow("SIGTERM, named before the rename") << int(SIGTERM) << true;
  }
  void signalTheMomentTheNewFileIsNamed() {
    QFETCH(int, signal);
    QFETCH(bool, unnamedFiles);
    Fixture f;
    f.Dir("d");
    f.File("d/old.txt", kOld.toStdString());
    bool signalled = false;
    ChildOptions traced;
    traced.trace = [&](pid_t pid) { return SignalOnceNamed(pid, signal, signalled); };
    const ChildOutcome child = RunInChild(
        [&] {
          if (!unnamedFiles && !RefuseUnnamedFiles())
            return QByteArray("no filter");
          TFileStream stream("C:\\d\\old.txt");
          stream.WriteBuffer("new bytes", 9);
          stream.Close();
          return QByteArray("saved");
        },
        traced);
    if (child.ending == ChildEnding::kNotStarted)
      QSKIP("this process may not trace its children here");
    if (child.ending == ChildEnding::kReturned && child.output == "no filter")
      QSKIP("cannot filter system calls here; a file system without O_TMPFILE is untested");
    QVERIFY(signalled);
    // By that signal, or by the test runner's handler for it.
    QVERIFY2(child.ending == ChildEnding::kSignalled, child.Why());
    QCOMPARE(ReadFile(f.Path("d/old.txt")), kOld);
    QCOMPARE(Names(f.Path("d")), QByteArrayList{"old.txt"});
  }

  void replacingKeepsPermissionsAndLinks() {
    Fixture f;
    f.File("target.txt", "old", 0640);
    f.Link("link.txt", "target.txt");
    TForm1 form;
    DialogAnswers dialog;
    List(form, "C:\\", kTree);
    Save(form.ButSaveTree, dialog, "C:\\link.txt");
    QCOMPARE(ReadFile(f.Path("target.txt")), QByteArray("C:\\\r\n"));
    struct stat st {};
    QVERIFY(lstat(f.Path("link.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    QVERIFY(stat(f.Path("target.txt").c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
  }
};

int main(int argc, char** argv) {
  umask(022);  // the modes of new files are part of what the tests check
  return RunWithPrivateMounts<SaveTest, SaveAsRootTest>(argc, argv);
}

#include "SaveTest.moc"
