// SPDX-License-Identifier: GPL-3.0-or-later
// The syntax of drive paths and host paths: letters, splitting and joining.
#include <QtTest>

#include "host/fs/DrivePaths.h"

using Bytes = QByteArray;

namespace {

// Gives the names the type of the tables' names columns, so one QCOMPARE checks their count, order
// and bytes.
QByteArrayList Listed(const std::vector<AnsiString>& names) {
  QByteArrayList list;
  for (const AnsiString& name : names)
    list << QByteArray::fromStdString(name);
  return list;
}

std::vector<AnsiString> Names(const QByteArrayList& list) {
  std::vector<AnsiString> names;
  for (const QByteArray& name : list)
    names.push_back(name.toStdString());
  return names;
}

}  // namespace

// Qt Test runs a slot once for every row its _data twin adds, and QFETCH finds a column by the
// name and type given to addColumn. No test here makes a file or installs a drive table: the
// functions are checked as pure text handling.
class DrivePathsTest : public QObject {
  Q_OBJECT

 private slots:
  void driveLetters_data() {
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("drive");
    QTest::newRow("A") << 'A' << 0;
    QTest::newRow("c") << 'c' << 2;
    QTest::newRow("C") << 'C' << kDriveC;
    QTest::newRow("z") << 'z' << 25;
    QTest::newRow("Z") << 'Z' << 25;
    // The characters just outside both ranges name no drive.
    QTest::newRow("@") << '@' << -1;
    // '[' is 0x5B and '`' is 0x60, both between 'Z' (0x5A) and 'a' (0x61), so a check that took
    // 'A' to 'z' as one range would fail here.
    QTest::newRow("[") << '[' << -1;
    QTest::newRow("`") << '`' << -1;
    QTest::newRow("{") << '{' << -1;
    QTest::newRow("digit") << '1' << -1;
  }
  void driveLetters() {
    QFETCH(char, letter);
    QFETCH(int, drive);
    QCOMPARE(DriveIndex(letter), drive);
    QCOMPARE(DriveOf(std::string{letter, ':', '\\'}), drive);
    // Only a real index has a root to ask for. The letter comes back in upper case whatever the
    // row held: 'c' gives 2, and 'A' + 2 makes "C:\".
    if (drive >= 0) {
      const char upper = static_cast<char>('A' + drive);
      // Bytes() comes first so that + joins bytes; upper + ":\\" on its own would move a pointer.
      QCOMPARE(Bytes::fromStdString(DriveRoot(drive)), Bytes() + upper + ":\\");
    }
  }

  // The colon makes the drive, not the letter alone: "d:" is enough, while a letter followed by
  // nothing or by a backslash gives -1. The empty text must give -1 too, so the length has to be
  // checked before the characters are read.
  void driveOfNeedsTheColon() {
    QCOMPARE(DriveOf("C"), -1);
    QCOMPARE(DriveOf("C\\"), -1);
    QCOMPARE(DriveOf(""), -1);
    QCOMPARE(DriveOf("d:"), 3);
  }

  // A drive of -1 stands for a path that names none. fromRoot tells whether a backslash comes
  // right after the drive part, or first when there is none, so "D:a\b" has only a drive and "\a"
  // only a root.
  void splitDrivePath_data() {
    QTest::addColumn<Bytes>("path");
    QTest::addColumn<int>("drive");
    QTest::addColumn<bool>("fromRoot");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("root") << Bytes("C:\\") << 2 << true << QByteArrayList();
    QTest::newRow("subpath") << Bytes("C:\\a\\b") << 2 << true << QByteArrayList{"a", "b"};
    QTest::newRow("lower-case letter") << Bytes("g:\\x") << 6 << true << QByteArrayList{"x"};
    QTest::newRow("drive alone") << Bytes("D:") << 3 << false << QByteArrayList();
    QTest::newRow("relative to the drive's current")
        << Bytes("D:a\\b") << 3 << false << QByteArrayList{"a", "b"};
    QTest::newRow("root of the working drive") << Bytes("\\a") << -1 << true << QByteArrayList{"a"};
    QTest::newRow("relative") << Bytes("a\\b") << -1 << false << QByteArrayList{"a", "b"};
    QTest::newRow("empty") << Bytes() << -1 << false << QByteArrayList();
    QTest::newRow("doubled and trailing separators")
        << Bytes("C:\\\\a\\\\\\b\\") << 2 << true << QByteArrayList{"a", "b"};
    // Splitting resolves nothing: ".." and "." come out like other names, and whoever uses the
    // parts has to deal with them.
    QTest::newRow("dots stay names")
        << Bytes("C:\\..\\.\\a") << 2 << true << QByteArrayList{"..", ".", "a"};
    QTest::newRow("slash is no separator")
        << Bytes("C:\\a/5Cb") << 2 << true << QByteArrayList{"a/5Cb"};
    QTest::newRow("no letter before the colon")
        << Bytes("1:\\a") << -1 << false << QByteArrayList{"1:", "a"};
  }
  void splitDrivePath() {
    QFETCH(Bytes, path);
    QFETCH(int, drive);
    QFETCH(bool, fromRoot);
    QFETCH(QByteArrayList, names);
    const DrivePathParts parts = SplitDrivePath(path.toStdString());
    QCOMPARE(parts.drive, drive);
    QCOMPARE(parts.fromRoot, fromRoot);
    QCOMPARE(Listed(parts.names), names);
  }

  void joinDrivePath_data() {
    QTest::addColumn<int>("drive");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<Bytes>("path");
    // Without names the separator stays, because "C:" alone would split with fromRoot false and
    // mean the drive's current directory.
    QTest::newRow("root") << 2 << QByteArrayList() << Bytes("C:\\");
    QTest::newRow("one name") << 0 << QByteArrayList{"a"} << Bytes("A:\\a");
    QTest::newRow("names") << 25 << QByteArrayList{"a", "b c", "d"} << Bytes("Z:\\a\\b c\\d");
  }
  void joinDrivePath() {
    QFETCH(int, drive);
    QFETCH(QByteArrayList, names);
    QFETCH(Bytes, path);
    QCOMPARE(Bytes::fromStdString(JoinDrivePath(drive, Names(names))), path);
    // Splitting gives back what was joined.
    const DrivePathParts parts = SplitDrivePath(path.toStdString());
    QCOMPARE(parts.drive, drive);
    QVERIFY(parts.fromRoot);
    QCOMPARE(Listed(parts.names), names);
  }

  // A separator is put in only where the directory does not end in one: "C:\" and "a" give "C:\a",
  // "C:\a" and "b" give "C:\a\b".
  void childDrivePath_data() {
    QTest::addColumn<Bytes>("directory");
    QTest::addColumn<Bytes>("name");
    QTest::addColumn<Bytes>("child");
    QTest::newRow("below a root") << Bytes("C:\\") << Bytes("a") << Bytes("C:\\a");
    QTest::newRow("below a subpath") << Bytes("C:\\a") << Bytes("b") << Bytes("C:\\a\\b");
    QTest::newRow("pattern at a root") << Bytes("D:\\") << Bytes("*.*") << Bytes("D:\\*.*");
    QTest::newRow("pattern") << Bytes("D:\\a") << Bytes("*.*") << Bytes("D:\\a\\*.*");
  }
  void childDrivePath() {
    QFETCH(Bytes, directory);
    QFETCH(Bytes, name);
    QFETCH(Bytes, child);
    const AnsiString path = ChildDrivePath(directory.toStdString(), name.toStdString());
    QCOMPARE(Bytes::fromStdString(path), child);
  }

  void withoutTrailingSeparator_data() {
    QTest::addColumn<Bytes>("path");
    QTest::addColumn<Bytes>("trimmed");
    QTest::newRow("root keeps it") << Bytes("C:\\") << Bytes("C:\\");
    QTest::newRow("lower-case root keeps it") << Bytes("e:\\") << Bytes("e:\\");
    QTest::newRow("working drive's root keeps it") << Bytes("\\") << Bytes("\\");
    QTest::newRow("subpath") << Bytes("C:\\a\\b\\") << Bytes("C:\\a\\b");
    QTest::newRow("one letter below a root") << Bytes("C:\\a\\") << Bytes("C:\\a");
    QTest::newRow("none to drop") << Bytes("C:\\a") << Bytes("C:\\a");
  }
  void withoutTrailingSeparator() {
    QFETCH(Bytes, path);
    QFETCH(Bytes, trimmed);
    const std::string text = path.toStdString();
    QCOMPARE(Bytes::fromStdString(std::string(WithoutTrailingSeparator(text))), trimmed);
  }

  void hostPathNames_data() {
    QTest::addColumn<Bytes>("path");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("root") << Bytes("/") << QByteArrayList();
    QTest::newRow("absolute") << Bytes("/tmp/a b") << QByteArrayList{"tmp", "a b"};
    QTest::newRow("doubled and trailing slashes")
        << Bytes("//tmp///x/") << QByteArrayList{"tmp", "x"};
    QTest::newRow("backslash is no separator") << Bytes("/a\\b") << QByteArrayList{"a\\b"};
    QTest::newRow("empty") << Bytes() << QByteArrayList();
  }
  void hostPathNames() {
    QFETCH(Bytes, path);
    QFETCH(QByteArrayList, names);
    // The names are read as views, which may point into text, so text has to outlive the loop.
    // Before C++23, a temporary passed in the range expression would be gone when the loop body
    // runs.
    const std::string text = path.toStdString();
    QByteArrayList found;
    for (const std::string_view name : HostPathNames(text))
      found << Bytes(name.data(), static_cast<qsizetype>(name.size()));
    QCOMPARE(found, names);
  }
};

QTEST_GUILESS_MAIN(DrivePathsTest)
#include "DrivePathsTest.moc"
