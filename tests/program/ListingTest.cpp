// SPDX-License-Identifier: GPL-3.0-or-later
// "Do Listing" through the real window: the subdirectory tree and the file list
// over fixture folders mapped as drive C:.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <QtTest>

#include "app/Form1.h"
#include "host/fs/DriveNames.h"
#include "host/text/Collation.h"
#include "host/text/DisplayText.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestDriver.h"

namespace {

QByteArrayList ListedLines(TForm1& form) {
  QByteArrayList lines = QByteArray::fromStdString(form.Mem1->Text()).split('\n');
  for (QByteArray& line : lines)
    line.chop(line.endsWith('\r') ? 1 : 0);
  return lines;
}

// The lines of a file listing below the three header lines, sorted (the
// listing keeps the file system's order, which a test cannot know).
QByteArrayList ListedEntries(TForm1& form) {
  QByteArrayList lines = ListedLines(form).mid(3);
  lines.removeAll(QByteArray());
  std::sort(lines.begin(), lines.end());
  return lines;
}

QWidget* FrontView(TForm1& form) {
  QWidget* w = form.Panel2->childAt(form.Mem1->geometry().center());
  while (w && w != form.Mem1 && w != form.Tree1)
    w = w->parentWidget();
  return w;
}

// A folder with every kind of entry the listings tell apart.
void MakeMixedFolder(const Fixture& f) {
  f.Dir("plain");
  f.Dir("plain/inner");
  f.Dir("plain/inner/deeper");
  f.Link("plain/up", "..");  // a loop back to the listed folder
  f.Dir(".hidden");
  f.Dir(".hidden/sub");
  f.Dir("readonly");
  f.Dir("readonly/sub");
  chmod(f.Path("readonly").c_str(), 0555);  // once it holds sub: non-root may not add it later
  f.Link("linkdir", "plain");
  f.Link("outside", "/");
  f.File("file.txt", "x");
  f.File(".hiddenfile");
  f.Dir("empty");
  f.Dir("back\\slash");
  f.Dir("back\\slash/x");
  f.Dir("line\nfeed");
  f.Dir("line\nfeed/y");
  f.Dir("caf\xe9");
  f.Dir("caf\xe9/\xe9t\xe9");
}

// The listings' rules applied the plain way, with opendir, readdir and lstat
// on host paths, to check the fast search against.
struct PlainEntry {
  std::string name;  // in the drive form
  bool plainDirectory;
};

std::vector<PlainEntry> PlainRead(const std::string& hostDir) {
  std::vector<PlainEntry> entries;
  DIR* dir = opendir(hostDir.c_str());
  while (const dirent* d = dir ? readdir(dir) : nullptr) {
    const std::string name = d->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st {};
    lstat((hostDir + "/" + name).c_str(), &st);
    const bool plain = S_ISDIR(st.st_mode) && (st.st_mode & 0222) != 0 && name[0] != '.';
    entries.push_back({DriveNameOf(name), plain});
  }
  if (dir)
    closedir(dir);
  return entries;
}

void PlainTree(const std::string& hostDir, int level, QByteArray& out) {
  std::vector<PlainEntry> entries = PlainRead(hostDir);
  std::sort(entries.begin(), entries.end(),
            [](const PlainEntry& a, const PlainEntry& b) { return lstrcmpA(a.name, b.name) < 0; });
  for (const PlainEntry& e : entries) {
    if (!e.plainDirectory)
      continue;
    out += QByteArray(level, '\t') + QByteArray::fromStdString(e.name) + '\n';
    PlainTree(hostDir + "/" + *HostNameOf(e.name), level + 1, out);
  }
}

// A random tree, four levels deep, with every kind of entry.
void MakeRandomTree(const Fixture& f, const std::string& at, int depth, std::mt19937& random) {
  const char* stems[] = {"a", "B", "_c", "d-e", "de", "caf\xe9", "x\\y", "l\nf", "Z", "\xc3\xa4"};
  const int count = 3 + static_cast<int>(random() % 6);
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(stems[random() % 10]) + std::to_string(i);
    const std::string path = at.empty() ? name : at + "/" + name;
    switch (random() % 8) {
      case 0:
        f.File(path);
        break;
      case 1:
        f.Dir(path, 0555);
        break;
      case 2:
        f.Dir(at.empty() ? "." + name : at + "/." + name);
        break;
      case 3:
        f.Link(path, "..");
        break;
      default:
        f.Dir(path);
        if (depth > 0)
          MakeRandomTree(f, path, depth - 1, random);
    }
  }
}

}  // namespace

// The tests that need root, to mount.
class ListingAsRootTest : public QObject {
  Q_OBJECT

 private slots:
  void mountPointsAreNotEntered() {
    if (!CanMount())
      QSKIP("no private mount namespace here; mount points untested");
    Fixture f;
    f.Dir("tmpfs");
    f.Dir("source");
    f.Dir("source/inner");
    f.Dir("bound");
    QVERIFY(mount("none", f.Path("tmpfs").c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0);
    f.Dir("tmpfs/inside");
    QVERIFY(mount(f.Path("source").c_str(), f.Path("bound").c_str(), nullptr, MS_BIND, nullptr) ==
            0);
    TForm1 form;
    List(form, "C:\\", kTree);
    QCOMPARE(TreeText(form), QByteArray("C:\\\n\tsource\n\t\tinner\n"));
    List(form, "C:\\", kFileList);
    QCOMPARE(ListedEntries(form), (QByteArrayList{"bound", "tmpfs"}));
  }
};

class ListingTest : public QObject {
  Q_OBJECT

 private slots:
  void treeListsPlainSubdirectoriesSorted() {
    Fixture f;
    MakeMixedFolder(f);
    TForm1 form;
    List(form, "C:\\", kTree);
    QCOMPARE(TreeText(form), QByteArray("C:\\\n"
                                        "\tback/5Cslash\n\t\tx\n"
                                        "\tcaf\xe9\n\t\t\xe9t\xe9\n"
                                        "\tempty\n"
                                        "\tline/0Afeed\n\t\ty\n"
                                        "\tplain\n\t\tinner\n\t\t\tdeeper\n"));
    QCOMPARE(FrontView(form), form.Tree1);
  }

  // The Qt view shows the store once the event loop has run: one reset, the
  // whole tree open, every name decoded for display.
  void treeViewShowsTheListing() {
    Fixture f;
    MakeMixedFolder(f);
    TForm1 form;
    form.show();
    List(form, "C:\\", kTree);
    QCoreApplication::processEvents();
    QAbstractItemModel* model = form.Tree1->model();
    QCOMPARE(model->rowCount(QModelIndex()), 1);
    const QModelIndex root = model->index(0, 0, QModelIndex());
    QCOMPARE(model->rowCount(root), 5);
    QVERIFY(form.Tree1->isExpanded(root));
    const QModelIndex cafe = model->index(1, 0, root);
    QCOMPARE(cafe.data().toString(), DecodeText("caf\xe9"));
    QVERIFY(form.Tree1->isExpanded(cafe));
    QCOMPARE(model->index(0, 0, cafe).parent(), cafe);
  }

  void fileListShowsWhatIsNotAPlainDirectory() {
    Fixture f;
    MakeMixedFolder(f);
    TForm1 form;
    List(form, "C:\\", kFileList);
    QCOMPARE(ListedLines(form).mid(0, 3), (QByteArrayList{"Files in", "C:\\:", ""}));
    QCOMPARE(ListedEntries(form), (QByteArrayList{".hidden", ".hiddenfile", "file.txt", "linkdir",
                                                  "outside", "readonly"}));
    QVERIFY(form.Mem1->Text().ends_with("\r\n"));
    QCOMPARE(FrontView(form), form.Mem1);

    List(form, "C:\\plain", kFileList);
    QCOMPARE(ListedLines(form), (QByteArrayList{"Files in", "C:\\plain:", "", "up", ""}));
  }

  void fileListKeepsNamesByteForByte() {
    Fixture f;
    f.File("caf\xe9");
    f.File("tab\there");
    f.File(
        "no\xc2\xa0"
        "break");
    TForm1 form;
    List(form, "C:\\", kFileList);
    QCOMPARE(ListedEntries(form), (QByteArrayList{"caf\xe9",
                                                  "no\xc2\xa0"
                                                  "break",
                                                  "tab/09here"}));
    QCoreApplication::processEvents();  // after the editor took the text over
    QCOMPARE(ListedEntries(form), (QByteArrayList{"caf\xe9",
                                                  "no\xc2\xa0"
                                                  "break",
                                                  "tab/09here"}));
  }

  void prefix_data() {
    QTest::addColumn<QString>("prefix");
    QTest::newRow("text") << QString("P-");
    QTest::newRow("empty") << QString();
  }
  void prefix() {
    QFETCH(QString, prefix);
    Fixture f;
    f.Dir("a");
    f.Dir("a/b");
    f.File("a/file");
    TForm1 form;
    QTest::mouseClick(form.ChkPrefix, Qt::LeftButton);
    QVERIFY(form.ChkPrefix->Checked());
    QTest::keyClicks(form.EdiPrefix, prefix);
    const QByteArray p = prefix.toUtf8();
    List(form, "C:\\a", kTree);
    QCOMPARE(TreeText(form), p + "C:\\a\n\t" + p + "b\n");
    List(form, "C:\\a", kFileList);
    QCOMPARE(ListedLines(form), (QByteArrayList{"Files in", "C:\\a:", "", p + "file", ""}));

    // The next walk descends by names alone, never through a prefixed text.
    List(form, "C:\\", kTree);
    QCOMPARE(TreeText(form), p + "C:\\\n\t" + p + "a\n\t\t" + p + "b\n");
  }

  // Under every locale the tree follows the collation, not the bytes (which
  // would give Alpha Zeta _x alpha b-c bc), at every level.
  void treeSortsByCollation() {
    Fixture f;
    for (const char* name : {"Zeta", "bc", "alpha", "_x", "Alpha", "b-c"}) {
      f.Dir(name);
      f.Dir(std::string("Zeta/") + name);
    }
    TForm1 form;
    List(form, "C:\\", kTree);
    QCOMPARE(TreeText(form),
             QByteArray("C:\\\n\t_x\n\talpha\n\tAlpha\n\tb-c\n\tbc\n\tZeta\n"
                        "\t\t_x\n\t\talpha\n\t\tAlpha\n\t\tb-c\n\t\tbc\n\t\tZeta\n"));
  }

  void eachModeLeavesTheOtherViewAlone() {
    Fixture f;
    f.Dir("d");
    f.File("f");
    TForm1 form;
    List(form, "C:\\", kTree);
    List(form, "C:\\", kFileList);
    QCOMPARE(TreeText(form), QByteArray("C:\\\n\td\n"));
    f.Dir("d2");
    List(form, "C:\\", kTree);
    QCOMPARE(ListedEntries(form), QByteArrayList{"f"});

    form.Rad1->SetItemIndex(-1);  // no mode chosen: nothing happens
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCOMPARE(TreeText(form), QByteArray("C:\\\n\td\n\td2\n"));
    QCOMPARE(ListedEntries(form), QByteArrayList{"f"});
  }

  void unreadableDirectoryGetsNoChildren() {
    Fixture f;
    f.Dir("a");
    f.Dir("locked");
    f.Dir("locked/inside");
    f.Dir("z");
    chmod(f.Path("locked").c_str(),
          0333);  // writable, so a plain directory, but nobody may read it
    TForm1 form;
    bool ran = AsUnprivilegedUser([&] { List(form, "C:\\", kTree); });
    if (!ran)
      QSKIP("cannot switch to an unprivileged user to test permissions");
    QCOMPARE(TreeText(form), QByteArray("C:\\\n\ta\n\tlocked\n\tz\n"));
  }

  void chainBeyondPathMaxIsListedToTheEnd() {
    Fixture f;
    const std::string name(200, 'n');
    QVERIFY(f.Chain("", name, 25) > 4096);
    TForm1 form;
    List(form, "C:\\", kTree);
    QByteArray expected = "C:\\\n";
    for (int level = 1; level <= 25; ++level)
      expected += QByteArray(level, '\t') + QByteArray::fromStdString(name) + '\n';
    QCOMPARE(TreeText(form), expected);
  }

  // The fast search (batched reads, relative opens, attribute words read only
  // when needed) lists exactly what the plain rules give.
  void matchesThePlainRules() {
    Fixture f;
    std::mt19937 random(7);
    MakeRandomTree(f, "", 4, random);
    TForm1 form;
    List(form, "C:\\", kTree);
    QByteArray expected = "C:\\\n";
    PlainTree(f.Root(), 1, expected);
    QVERIFY(expected.count('\n') > 50);
    QCOMPARE(TreeText(form), expected);

    List(form, "C:\\", kFileList);
    QByteArrayList entries;
    for (const PlainEntry& e : PlainRead(f.Root())) {
      if (!e.plainDirectory)
        entries << QByteArray::fromStdString(e.name);
    }
    std::sort(entries.begin(), entries.end());
    QCOMPARE(ListedEntries(form), entries);
  }

  // The walk lists exactly what the plain rules give while another thread
  // swaps twin folders (same names, same content) at every depth: whichever
  // twin a prefetch or the walk opens, it must list that one's entries, in the
  // walk's own order, with no level lost.
  void matchesThePlainRulesWhileRenamed() {
    Fixture f;
    for (const char* twin : {"left", "right"}) {
      f.Dir(twin);
      std::mt19937 random(11);
      MakeRandomTree(f, twin, 3, random);
    }
    QByteArray expected = "C:\\\n";
    PlainTree(f.Root(), 1, expected);
    QVERIFY(expected.count('\n') > 100);
    std::vector<std::string> twins{""};  // relative to left and right
    std::function<void(const std::string&)> collect = [&](const std::string& at) {
      for (const PlainEntry& e : PlainRead(f.Path("left" + at))) {
        const std::string path = at + "/" + *HostNameOf(e.name);
        struct stat st {};
        if (lstat(f.Path("left" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          twins.push_back(path);
          collect(path);
        }
      }
    };
    collect("");
    std::atomic<bool> stop = false;
    std::thread racer([&] {
      for (size_t i = 0; !stop; i = (i + 1) % twins.size()) {
        renameat2(AT_FDCWD, f.Path("left" + twins[i]).c_str(), AT_FDCWD,
                  f.Path("right" + twins[i]).c_str(), RENAME_EXCHANGE);
      }
    });
    TForm1 form;
    for (int round = 0; round < 40; ++round) {
      List(form, "C:\\", kTree);
      if (TreeText(form) != expected)
        break;
    }
    stop = true;
    racer.join();
    QCOMPARE(TreeText(form), expected);
  }

  // A file list longer than the view takes at once while a listing goes on
  // reads the same before and after the view has it all: every entry once,
  // in the file system's order, prefixed, below the header. It is no edit the
  // user could undo, and the user's own edits still are.
  void longFileListComesWhole() {
    Fixture f;
    f.Dir("d");
    for (int i = 0; i < 20000; ++i)
      f.File("d/f" + std::to_string(i));
    QByteArrayList expected{"Files in", "C:\\d:", ""};
    DIR* dir = opendir(f.Path("d").c_str());
    QVERIFY(dir);
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.')
        expected << QByteArray("P:") + e->d_name;
    }
    closedir(dir);
    expected << "";
    TForm1 form;
    form.ChkPrefix->setChecked(true);
    form.EdiPrefix->setText(QStringLiteral("P:"));
    List(form, "C:\\d", kFileList);
    QCOMPARE(form.Mem1->Lines().Count(), 20003);
    QCOMPARE(ListedLines(form), expected);
    form.Mem1->ApplyDeferred();
    QCOMPARE(form.Mem1->Lines().Count(), 20003);
    QCOMPARE(ListedLines(form), expected);
    QVERIFY(!form.Mem1->document()->isUndoAvailable());
    form.Mem1->setFocus();
    QTest::keyClick(form.Mem1, Qt::Key_X);
    QVERIFY(form.Mem1->document()->isUndoAvailable());
    form.Mem1->undo();
    QCOMPARE(ListedLines(form), expected);
  }

  void emptyOrMissingDirectory() {
    Fixture f;
    f.Dir("empty");
    TForm1 form;
    List(form, "C:\\empty", kTree);
    QCOMPARE(TreeText(form), QByteArray("C:\\empty\n"));
    List(form, "C:\\empty", kFileList);
    QCOMPARE(ListedLines(form), (QByteArrayList{"Files in", "C:\\empty:", "", ""}));
    QVERIFY(rmdir(f.Path("empty").c_str()) == 0);  // vanished since it was chosen
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCOMPARE(ListedLines(form), (QByteArrayList{"Files in", "C:\\empty:", "", ""}));
  }
};

int main(int argc, char** argv) {
  return RunWithPrivateMounts<ListingTest, ListingAsRootTest>(argc, argv);
}

#include "ListingTest.moc"
