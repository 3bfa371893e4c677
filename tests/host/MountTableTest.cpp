// SPDX-License-Identifier: GPL-3.0-or-later
// The default drive table as a mount table gives it: which mounts get D: to G:.
#include <QtTest>

#include "host/fs/MountTable.h"

using Bytes = QByteArray;

namespace {

// A line of /proc/self/mountinfo: id, parent, device, root, mount point, then
// options and the file system, which the table does not read.
Bytes Mount(int id, const char* device, const char* mountPoint, const char* root = "/") {
  // The tail is the same for each mount and ends in a line feed, so calls joined with + form a
  // whole table. The mount point goes in unescaped.
  return Bytes::number(id) + " 1 " + device + " " + root + " " + mountPoint +
         " rw,nosuid,relatime shared:1 - ext4 /dev/sdb1 rw\n";
}

}  // namespace

// Each data row pairs a table's text with the four roots expected for D: to G:, and one test body
// checks these along with the drives outside that range.
class MountTableTest : public QObject {
  Q_OBJECT

 private slots:
  void mediaDrives_data() {
    QTest::addColumn<Bytes>("mountInfo");
    QTest::addColumn<QByteArrayList>("roots");  // D: to G:, "" for unmapped
    // The test body indexes this list by drive letter less 'D', so each row needs all four
    // entries, even when unmapped.
    const QByteArrayList none{"", "", "", ""};
    QTest::newRow("empty table") << Bytes() << none;
    QTest::newRow("system mounts only")
        << Mount(21, "0:20", "/") + Mount(22, "0:21", "/proc") + Mount(23, "8:2", "/home") << none;
    QTest::newRow("one stick") << Mount(21, "0:20", "/") + Mount(36, "8:17", "/media/ann/STICK")
                               << QByteArrayList{"/media/ann/STICK", "", "", ""};
    // The doubled backslash puts the escape itself in the text: octal 040 is 32, a space; 011 is
    // 9, a tab; 134 is 92, a backslash.
    QTest::newRow("octal escapes")
        << Mount(36, "8:17", "/media/ann/My\\040Disk") + Mount(37, "8:18", "/mnt/tab\\011back\\134")
        << QByteArrayList{"/media/ann/My Disk", "/mnt/tab\tback\\", "", ""};
    // In \9b the 9 is no octal digit, and \04 has only two digits before the field ends.
    QTest::newRow("no three octal digits stays as it is")
        << Mount(36, "8:17", "/mnt/a\\9b\\04") << QByteArrayList{"/mnt/a\\9b\\04", "", "", ""};
    // Both lines carry 8:17, yet each gets a letter: a repeated device is no duplicate, a repeated
    // mount point is.
    QTest::newRow("bind mounts of the same device")
        << Mount(36, "8:17", "/media/ann/STICK") + Mount(37, "8:17", "/mnt/photos", "/photos")
        << QByteArrayList{"/media/ann/STICK", "/mnt/photos", "", ""};
    QTest::newRow("a mount point mounted over counts once")
        << Mount(36, "8:17", "/mnt/a") + Mount(37, "8:18", "/mnt/a") + Mount(38, "8:19", "/mnt/b")
        << QByteArrayList{"/mnt/a", "/mnt/b", "", ""};
    QTest::newRow("more than four candidates")
        << Mount(31, "8:1", "/mnt/1") + Mount(32, "8:2", "/mnt/2") + Mount(33, "8:3", "/mnt/3") +
               Mount(34, "8:4", "/mnt/4") + Mount(35, "8:5", "/mnt/5")
        << QByteArrayList{"/mnt/1", "/mnt/2", "/mnt/3", "/mnt/4"};
    // Letters follow the order of the lines, not the folder or the alphabet, and a mount inside
    // another gets its own.
    QTest::newRow("table order across the three folders")
        << Mount(31, "8:1", "/mnt/x") + Mount(32, "8:2", "/run/media/ann/y") +
               Mount(33, "8:3", "/media/z") + Mount(34, "8:4", "/mnt/x/nested")
        << QByteArrayList{"/mnt/x", "/run/media/ann/y", "/media/z", "/mnt/x/nested"};
    // A candidate needs a name after the folder's slash, so "/mnt/" fails as "/mnt" does.
    QTest::newRow("the folders themselves and look-alikes")
        << Mount(31, "8:1", "/media") + Mount(32, "8:2", "/run/media") + Mount(33, "8:3", "/mnt") +
               Mount(34, "8:4", "/mntx/a") + Mount(35, "8:5", "/media2/a") +
               Mount(36, "8:6", "/run/mediax/a") + Mount(37, "8:7", "/home/mnt/a") +
               Mount(38, "8:8", "/mnt/")
        << none;
    // Short lines are skipped without using up a letter or ending the reading.
    QTest::newRow("lines without a mount point")
        << Bytes("\n21 1 8:1\ngarbage\n") + Mount(36, "8:17", "/mnt/a")
        << QByteArrayList{"/mnt/a", "", "", ""};
    QTest::newRow("no line feed at the end")
        << Bytes("36 1 8:17 / /media/last rw - vfat /dev/sdc1 rw")
        << QByteArrayList{"/media/last", "", "", ""};
  }
  void mediaDrives() {
    QFETCH(Bytes, mountInfo);
    QFETCH(QByteArrayList, roots);
    const std::string text = mountInfo.toStdString();
    const DriveTable table = DriveTableOfMounts(text);
    // Going over every drive also catches a root given to a letter outside D: to G:. C: must be
    // "/" even for an empty table.
    for (int drive = 0; drive < kDriveCount; ++drive) {
      const Bytes root = Bytes::fromStdString(table.roots[drive]);
      if (drive == kDriveC)
        QCOMPARE(root, Bytes("/"));
      else if (drive >= DriveIndex('D') && drive <= DriveIndex('G'))
        QCOMPARE(root, roots[drive - DriveIndex('D')]);
      else
        QVERIFY2(root.isEmpty(), qPrintable(QString("drive %1").arg(QChar('A' + drive))));
    }
  }
};

QTEST_GUILESS_MAIN(MountTableTest)
#include "MountTableTest.moc"
