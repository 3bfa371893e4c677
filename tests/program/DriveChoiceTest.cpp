// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the drive and moving through directories with the directory list.
#include <sys/stat.h>
#include <unistd.h>

#include <QRadioButton>
#include <QtTest>

#include "app/Form1.h"
#include "host/fs/Drives.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestDriver.h"

namespace {

// Maps C: and D: onto two folders of the fixture and starts in `start`.
void TwoDrives(const Fixture& f, const std::string& start) {
  f.Dir("c");
  f.Dir("c/prog");
  f.Dir("d");
  f.Dir("d/data");
  // Only C: and D: get a root here. A: is left without one, and choosingDrives relies on that for
  // its drive that is not ready.
  DriveTable table;
  table.roots[kDriveC] = f.Path("c");
  table.roots[DriveIndex('D')] = f.Path("d");
  // The start folder becomes the process's working directory before the table is installed and
  // before a test builds its form. A start of "c/prog" is therefore seen by the form as C:\prog.
  if (chdir(f.Path(start).c_str()) != 0)
    qFatal("chdir");
  InstallDriveTable(table);
}

QStringList Lines(const TForm1& form) {
  QStringList lines;
  for (int i = 0; i < form.DirLis->count(); ++i)
    lines << form.DirLis->item(i)->text();
  return lines;
}

// Returns null when no line matches. The callers use the result unchecked, so they must name a
// line that is in the list at that moment.
QListWidgetItem* Line(const TForm1& form, const QString& text) {
  const auto found = form.DirLis->findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

void DoubleClick(TForm1& form, QListWidgetItem* line) {
  // Taken once, before the first click, in the viewport's coordinates, which is why both events go
  // to the viewport and not to the list itself.
  const QPoint at = form.DirLis->visualItemRect(line).center();
  QTest::mouseClick(form.DirLis->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(form.DirLis->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Clicks a drive item on its round indicator, which items of any width share.
void ClickDrive(TForm1& form, const QString& letter) {
  for (QRadioButton* b : form.Rad2->findChildren<QRadioButton*>()) {
    if (b->text() == letter)
      return QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
  }
  // Reached only when no button carries the letter; it ends the whole test program, not just the
  // running test.
  qFatal("no drive item");
}

std::string WorkingDirectory() {
  // If getcwd fails the result is empty, which equals no fixture path, so the comparison in the
  // test fails.
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

class DriveChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  // The list holds the way down to the current directory followed by its subdirectories. C:\prog
  // has none, so only the root and prog itself appear, with prog selected.
  void startsInTheStartFolderOnC() {
    Fixture f;
    TwoDrives(f, "c/prog");
    TForm1 form;
    QCOMPARE(form.DirLis->Directory(), "C:\\prog");
    QCOMPARE(form.Label1->Caption(), "C:\\prog");
    QCOMPARE(Lines(form), (QStringList{"C:\\", "prog"}));
    QCOMPARE(form.DirLis->currentItem()->text(), QString("prog"));
  }

  // The process starts on D:, so C: has no current directory of its own yet and the form opens at
  // its root. Building the form also moves the process's working directory there.
  void startsAtCsCurrentDirectoryFromAnotherDrive() {
    Fixture f;
    TwoDrives(f, "d/data");
    TForm1 form;
    QCOMPARE(form.DirLis->Directory(), "C:\\");
    QCOMPARE(WorkingDirectory(), f.Path("c"));
    QCOMPARE(Lines(form), (QStringList{"C:\\", "prog"}));
  }

  void choosingDrives() {
    Fixture f;
    TwoDrives(f, "d/data");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Created after the form is built and shown, so signals sent while it starts are not counted.
    QSignalSpy changes(form.DirLis, &TDirectoryListBox::Change);

    ClickDrive(form, "C");  // already chosen
    QCOMPARE(changes.count(), 0);

    // Opening the form on C: moved the working directory away from d/data, yet D: still opens at
    // data: each drive's current directory outlives a switch to another.
    ClickDrive(form, "D");  // D's own current directory
    QCOMPARE(form.DirLis->Directory(), "D:\\data");
    QCOMPARE(form.Label1->Caption(), "D:\\data");
    QCOMPARE(changes.count(), 1);

    // The button stays on the clicked item, index 0, while directory and working directory stay on
    // D:. Change is emitted all the same, which takes the count from 1 to 2.
    ClickDrive(form, "A");  // not ready: stays, but tells
    QCOMPARE(form.DirLis->Directory(), "D:\\data");
    QCOMPARE(form.Rad2->ItemIndex(), 0);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(WorkingDirectory(), f.Path("d/data"));
  }

  void openingLines() {
    Fixture f;
    f.Dir("a");
    f.Dir("a/b");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy changes(form.DirLis, &TDirectoryListBox::Change);

    QTest::mouseClick(form.DirLis->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form.DirLis->visualItemRect(Line(form, "a")).center());
    QCOMPARE(form.DirLis->currentItem()->text(), QString("a"));  // a single click only selects
    QCOMPARE(changes.count(), 0);

    DoubleClick(form, Line(form, "a"));
    QCOMPARE(form.DirLis->Directory(), "C:\\a");
    QCOMPARE(Lines(form), (QStringList{"C:\\", "a", "b"}));
    QCOMPARE(WorkingDirectory(), f.Path("a"));
    QCOMPARE(changes.count(), 1);

    DoubleClick(form, Line(form, "a"));  // the current directory's line
    QCOMPARE(changes.count(), 1);

    // Return opens the selected line, so b has to be made current first. This is the second
    // change, though the count is checked only after the next step.
    form.DirLis->setCurrentItem(Line(form, "b"));
    QTest::keyClick(form.DirLis, Qt::Key_Return);
    QCOMPARE(form.DirLis->Directory(), "C:\\a\\b");

    // Lines above the current directory lead back up: this goes from C:\a\b to the root in one
    // step, the third change.
    DoubleClick(form, Line(form, "C:\\"));
    QCOMPARE(form.DirLis->Directory(), "C:\\");
    QCOMPARE(changes.count(), 3);
  }

  void typeAheadOnlySelects() {
    Fixture f;
    for (const char* name : {"Music", "Photos", "Projects"})
      f.Dir(name);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The first letter alone would also fit Photos; only both letters together single out
    // Projects.
    QTest::keyClicks(form.DirLis, "pr");
    QCOMPARE(form.DirLis->currentItem()->text(), QString("Projects"));
    // Long enough for the typed prefix to lapse. Otherwise the m would extend "pr" to "prm", which
    // no name begins with.
    QTest::qWait(600);
    QTest::keyClicks(form.DirLis, "m");
    QCOMPARE(form.DirLis->currentItem()->text(), QString("Music"));
    QCOMPARE(form.DirLis->Directory(), "C:\\");
  }

  // The list tests the directory bit, the tree listing the whole word; names
  // that differ only in case are both listed, case-insensitive order first.
  void whichSubdirectoriesAreShown() {
    Fixture f;
    f.Dir("readonly", 0555);
    f.Dir(".hidden");
    f.Dir("plain");
    f.Link("link", "plain");
    f.File("file");
    f.Dir("Foo");
    f.Dir("foo");
    f.Dir("bar");
    TForm1 form;
    QCOMPARE(Lines(form), (QStringList{"C:\\", "bar", "Foo", "foo", "link", "plain", "readonly"}));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    const QByteArrayList tree = TreeNodeTexts(form);
    // The link and the read-only directory carry further attribute bits beside the directory bit,
    // so they drop out of the tree, though the list shows them. Foo and foo also come in the
    // opposite order here, so one expectation can't be copied from the other.
    QCOMPARE(tree, (QByteArrayList{"C:\\", "bar", "foo", "Foo", "plain"}));
  }
};

QTEST_MAIN(DriveChoiceTest)
#include "DriveChoiceTest.moc"
