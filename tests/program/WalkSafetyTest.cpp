// SPDX-License-Identifier: GPL-3.0-or-later
// The walk under attack and at its limits: it never lists anything outside the
// chosen folder while links and mounts are swapped in, never drops a level for
// want of descriptors, never crashes on depth, and every name stays one line.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <QtTest>

#include "app/Form1.h"
#include "host/controls/SaveDialog.h"
#include "host/fs/Drives.h"
#include "host/runtime/MessageBox.h"
#include "host/runtime/StackRoom.h"
#include "tests/support/Boxes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataLimit.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Fixture.h"
#include "tests/support/SideProcess.h"
#include "tests/support/TestDriver.h"

namespace {

// Saves through the save dialog, answered with path.
void Save(QPushButton* button, const AnsiString& path) {
  SetSaveDialogSeam([&](const TSaveDialog&) { return SaveDialogAnswer{path, 1}; });
  QTest::mouseClick(button, Qt::LeftButton);
  SetSaveDialogSeam(nullptr);
}

// Another program swaps directories with links to a folder outside, or mounts
// that folder over them, while the tree is listed again and again, by this
// user or by another one (nobody, where this one is root, whose opening the
// kernel's permissions and link protections judge then): nothing outside is
// ever listed.
void ListDuringARace(bool mounts, bool asAnotherUser = false) {
  Fixture f;
  f.Dir("outside");
  f.Dir("outside/OUTSIDE");
  f.Dir("tree");
  constexpr int kPairs = 8;
  for (int i = 0; i < kPairs; ++i) {
    const std::string n = std::to_string(i);
    f.Dir("tree/d" + n);
    f.Dir("tree/d" + n + "/inside");
    f.Link("tree/l" + n, f.Path("outside"));
  }
  const int tree = open(f.Path("tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string outside = f.Path("outside");
  // The other program, beside the listings while they run.
  SideProcess racer([&](int up, int down) {
    if (write(up, "r", 1) != 1)
      return;
    while (!Ended(down)) {
      for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(i);
        if (mounts) {
          const std::string at = f.Path("tree/d" + n);
          mount(outside.c_str(), at.c_str(), nullptr, MS_BIND, nullptr);
          umount2(at.c_str(), MNT_DETACH);
        } else {
          renameat2(tree, ("d" + n).c_str(), tree, ("l" + n).c_str(), RENAME_EXCHANGE);
        }
      }
    }
  });
  QVERIFY(racer.Ready());
  TForm1 form;
  QByteArray outsideListed;
  const auto rounds = [&] {
    for (int round = 0; round < 60 && outsideListed.isEmpty(); ++round) {
      List(form, "C:\\tree", kTree);
      if (const QByteArray listed = TreeText(form); listed.contains("OUTSIDE"))
        outsideListed = listed;
    }
  };
  if (asAnotherUser) {
    if (!AsUnprivilegedUser(rounds))
      QSKIP("cannot run as another user");
  } else {
    rounds();
  }
  QVERIFY2(outsideListed.isEmpty(), outsideListed.constData());
  close(tree);
}

// The address space this process maps now, in bytes, or 0 when unknown.
rlim_t AddressSpaceNow() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  return statm.readLine().split(' ').value(0).toULongLong() *
         static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// The tests that need root, to mount.
class WalkSafetyAsRootTest : public QObject {
  Q_OBJECT

 private slots:
  void raceWithMountsNeverLeadsOutside_data() {
    QTest::addColumn<bool>("asAnotherUser");
    QTest::newRow("listed by root") << false;
    QTest::newRow("listed by nobody") << true;
  }
  void raceWithMountsNeverLeadsOutside() {
    QFETCH(bool, asAnotherUser);
    if (!CanMount())
      QSKIP("this process may not mount");
    ListDuringARace(true, asAnotherUser);
  }
};

class WalkSafetyTest : public QObject {
  Q_OBJECT

 private slots:
  void raceWithLinksNeverLeadsOutside_data() {
    QTest::addColumn<bool>("asAnotherUser");
    QTest::newRow("listed by this user") << false;
    QTest::newRow("listed by another user") << true;
  }
  void raceWithLinksNeverLeadsOutside() {
    QFETCH(bool, asAnotherUser);
    ListDuringARace(false, asAnotherUser);
  }

  // The chosen folder is the one the user entered, even when a link to another
  // folder has taken its name since.
  void chosenFolderReplacedByALink() {
    Fixture f;
    f.Dir("chosen");
    f.Dir("chosen/inside");
    f.Dir("elsewhere");
    f.Dir("elsewhere/OUTSIDE");
    TForm1 form;
    form.DirLis->SetDirectory("C:\\chosen");
    QVERIFY(rename(f.Path("chosen").c_str(), f.Path("moved").c_str()) == 0);
    f.Link("chosen", f.Path("elsewhere"));
    form.Rad1->SetItemIndex(kTree);
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCOMPARE(TreeText(form), QByteArray("C:\\chosen\n\tinside\n"));
  }

  // Fewer descriptors than levels: outer levels give theirs up and take them
  // back, so every level is listed.
  void chainUnderAnOpenFileLimit() {
    Fixture f;
    f.Chain("", "d", 300);
    struct rlimit old {};
    getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit low = old;
    low.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
    QByteArray listed;
    {
      TForm1 form;
      Boxes boxes;
      List(form, "C:\\", kTree);
      listed = TreeText(form);
      QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    }
    setrlimit(RLIMIT_NOFILE, &old);
    QByteArray expected = "C:\\\n";
    for (int level = 1; level <= 300; ++level)
      expected += QByteArray(level, '\t') + "d\n";
    QCOMPARE(listed, expected);
    f.RemoveChain("d");
  }

  // Run under a small stack (ulimit -s 512): a deep chain is listed and shown
  // completely, or the tree refuses the level it could not show and says so.
  // Either way the program goes on.
  void deepChainNeverCrashes() {
    Fixture f;
    constexpr int kLevels = 5000;
    f.Chain("", "d", kLevels);
    {
      TForm1 form;
      form.show();
      Boxes boxes;
      List(form, "C:\\", kTree);
      QTest::qWait(50);  // lay out and paint the expanded tree
      form.Tree1->viewport()->grab();
      const QByteArray listed = TreeText(form);
      const int levels = static_cast<int>(listed.count('\n')) - 1;
      if (boxes.texts.isEmpty()) {
        QCOMPARE(levels, kLevels);
      } else {
        QCOMPARE(boxes.texts, QStringList{"Eintrag kann nicht eingefügt werden."});
        QVERIFY(levels > 0 && levels < kLevels);
        qInfo("stopped after %d of %d levels", levels, kLevels);
      }
    }
    f.RemoveChain("d");
  }

  // A name holding a code point at which a text view breaks lines stays one
  // line in both views and both saved files, escaped as every other byte that
  // would split it.
  void lineBreakingNamesStayOneLine_data() {
    QTest::addColumn<QByteArray>("codePoint");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("U+0085") << QByteArray("\xc2\x85") << QByteArray("/C2/85");
    QTest::newRow("U+2028") << QByteArray("\xe2\x80\xa8") << QByteArray("/E2/80/A8");
    QTest::newRow("U+2029") << QByteArray("\xe2\x80\xa9") << QByteArray("/E2/80/A9");
    QTest::newRow("U+FDD0") << QByteArray("\xef\xb7\x90") << QByteArray("/EF/B7/90");
    QTest::newRow("U+FDD1") << QByteArray("\xef\xb7\x91") << QByteArray("/EF/B7/91");
  }
  void lineBreakingNamesStayOneLine() {
    QFETCH(QByteArray, codePoint);
    QFETCH(QByteArray, escaped);
    Fixture f;
    f.Dir("in");
    f.Dir("in/dir" + codePoint.toStdString() + "x");
    f.File("in/report" + codePoint.toStdString() + "final.txt");
    f.Dir("out");
    TForm1 form;
    List(form, "C:\\in", kTree);
    Save(form.ButSaveTree, "C:\\out\\tree.txt");
    QCOMPARE(ReadFile(f.Path("out/tree.txt")), "C:\\in\r\n\tdir" + escaped + "x\r\n");
    List(form, "C:\\in", kFileList);
    QCOMPARE(form.Mem1->Lines().Count(), 4);
    Save(form.ButSaveMemo, "C:\\out\\list.txt");
    QCOMPARE(ReadFile(f.Path("out/list.txt")),
             "Files in\r\nC:\\in:\r\n\r\nreport" + escaped + "final.txt\r\n");
  }

  // Memory runs out as a long file list goes to the text view, which Qt would
  // not survive: the box says so, and the program goes on.
  void fileListBeyondMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory does not fit an address-space limit");
#endif
    Fixture f;
    f.Dir("d");
    f.File("d/one.txt");
    const ChildOutcome child = RunInChild([]() -> QByteArray {
      TForm1 form;
      Boxes boxes;
      // A list of 8,000 files of long names as the listing gathers it, fewer
      // than the view takes at once while a listing goes on; the view gets
      // them next.
      for (int i = 0; i < 8000; ++i)
        form.Mem1->Lines().Add(std::to_string(i) + std::string(1000, 'n'));
      malloc_trim(0);
      struct rlimit old {};
      getrlimit(RLIMIT_AS, &old);
      struct rlimit low = old;
      low.rlim_cur = AddressSpaceNow() + (1 << 20);  // room for the text, not for Qt's view of it
      if (setrlimit(RLIMIT_AS, &low) != 0)
        return "no address-space limit";
      QCoreApplication::processEvents();
      setrlimit(RLIMIT_AS, &old);
      if (boxes.texts != QStringList{"Zu wenig Arbeitsspeicher."})
        return "no box: " + boxes.texts.join('|').toUtf8();
      List(form, "C:\\d", kFileList);
      QCoreApplication::processEvents();
      return form.Mem1->Lines().Count() == 4 ? "box, and goes on" : "box, then stopped";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("box, and goes on"));
  }

  // Memory runs out while a file listing is read, as the text view takes a
  // piece of a long one while the rest is read, or as it takes the rest: the
  // box says so, and the view keeps the three header lines and the entries
  // as far as they were added and fit, whole lines from the first.
  void fileListKeepsWhatFits_data() {
    QTest::addColumn<bool>("whileRead");
    QTest::addColumn<int>("roomKb");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("nameLength");
    QTest::newRow("as the view takes it") << false << 2048 << 2000 << 200;
    QTest::newRow("while it is read") << true << 128 << 2000 << 200;
    QTest::newRow("as the view takes a piece") << true << 4096 << 9000 << 8;
  }
  void fileListKeepsWhatFits() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory does not fit a memory limit");
#endif
    QFETCH(bool, whileRead);
    QFETCH(int, roomKb);
    QFETCH(int, files);
    QFETCH(int, nameLength);
    Fixture f;
    f.Dir("d");
    for (int i = 0; i < files; ++i)
      f.File("d/" + std::to_string(i) + std::string(static_cast<size_t>(nameLength), 'n'));
    const ChildOutcome child = RunInChild([&]() -> QByteArray {
      TForm1 form;
      List(form, "C:\\d", kFileList);
      const AnsiString whole = form.Mem1->Text();
      Boxes boxes;
      {
        std::optional<DataLimit> limit;
        if (whileRead)
          limit.emplace(rlim_t(roomKb) << 10);
        List(form, "C:\\d", kFileList);
        if (!whileRead)
          limit.emplace(rlim_t(roomKb) << 10);  // the view takes the lines next
        if (!limit->Set())
          return "no limit";
        QCoreApplication::processEvents();
      }
      const AnsiString kept = form.Mem1->Text();
      qInfo("%d of %d lines kept", form.Mem1->Lines().Count(), files + 3);
      if (boxes.texts.isEmpty() ||
          boxes.texts.count("Zu wenig Arbeitsspeicher.") != boxes.texts.size())
        return "no box";
      if (kept == whole)
        return "all shown";
      const bool wholeLines = kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\r\n") == 0;
      return form.Mem1->Lines().Count() >= 3 && whole.starts_with(kept) && wholeLines
                 ? "the lines that fit kept"
                 : "lines lost";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("the lines that fit kept"));
  }

  // Memory runs out as the tree view lays out a large expanded listing, which
  // Qt would not survive: the box says so, every node is still there, shown
  // and recorded collapsed, and the program goes on.
  void treeBeyondMemory_data() {
    QTest::addColumn<int>("roomKb");
    QTest::newRow("no room to lay out the rows") << 0;
    QTest::newRow("room for the rows, not for expanding them") << 4096;
  }
  void treeBeyondMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory does not fit a memory limit");
#endif
    QFETCH(int, roomKb);
    Fixture f;
    f.Dir("small");
    f.Dir("small/x");
    const ChildOutcome child = RunInChild([&]() -> QByteArray {
      TForm1 form;
      Boxes boxes;
      // A tree of 111,111 folders as the listing leaves it, walked, expanded
      // and sorted; the view gets it next.
      form.Tree1->Items.Clear();
      TTreeNode root = form.Tree1->Items.Add("C:\\tree");
      std::function<void(TTreeNode, int)> addBelow = [&](TTreeNode parent, int levels) {
        for (int i = 0; levels > 0 && i < 10; ++i)
          addBelow(form.Tree1->Items.AddChild(parent, "d" + std::to_string(i)), levels - 1);
      };
      addBelow(root, 5);
      root.Expand(true);
      root.AlphaSort(true);
      const QByteArray listed = TreeText(form);
      {
        const DataLimit limit(rlim_t(roomKb) << 10);
        if (!limit.Set())
          return "no limit";
        QCoreApplication::processEvents();
      }
      if (boxes.texts != QStringList{"Zu wenig Arbeitsspeicher."})
        return "no box";
      if (TreeText(form) != listed)
        return "nodes lost";
      const QModelIndex top = form.Tree1->model()->index(0, 0);
      if (form.Tree1->isExpanded(top) || root.Expanded())
        return "expanded";
      List(form, "C:\\small", kTree);
      QCoreApplication::processEvents();
      const bool goesOn = TreeText(form) == "C:\\small\n\tx\n" &&
                          form.Tree1->isExpanded(form.Tree1->model()->index(0, 0)) &&
                          boxes.texts.size() == 1;
      return goesOn ? "collapsed, and the program goes on" : "stopped";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("collapsed, and the program goes on"));
  }

  // Another program deletes the folder the directory list shows.
  void vanishedWorkingDirectory() {
    Fixture f;
    f.Dir("a");
    f.Dir("a/b");
    f.Dir("other");
    TForm1 form;
    form.DirLis->SetDirectory("C:\\a\\b");
    QVERIFY(rmdir(f.Path("a/b").c_str()) == 0 && rmdir(f.Path("a").c_str()) == 0);
    QCOMPARE(GetCurrentDirectory(), AnsiString("C:\\"));
    form.DirLis->SetDirectory("C:");
    QCOMPARE(form.DirLis->Directory(), AnsiString("C:\\"));
    QVERIFY(form.DirLis->count() >= 2);  // the root and its subdirectory "other"
  }
};

int main(int argc, char** argv) {
  RaiseStackLimit();
  return RunWithPrivateMounts<WalkSafetyTest, WalkSafetyAsRootTest>(argc, argv);
}

#include "WalkSafetyTest.moc"
