// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer on its own: names and paths in the drive form, texts as
// bytes, and the directory search's attribute words and mask.
#include <sys/stat.h>

#include <set>

#include <QtTest>

#include "host/fs/DriveNames.h"
#include "host/fs/Drives.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/text/DisplayText.h"
#include "tests/support/DriveFixture.h"

using Bytes = QByteArray;

namespace {

std::string S(const Bytes& b) {
  return b.toStdString();
}

// Every entry of a search with its attribute word.
std::map<std::string, int> Search(const AnsiString& pattern, int mask) {
  std::map<std::string, int> found;
  TSearchRec sr;
  // 0 means that sr already holds the first entry, hence the do-while: it is recorded before
  // FindNext is asked for more. FindClose belongs only to a search that FindFirst opened. A failed
  // search and one where nothing passes the mask both give an empty map, so a caller cannot tell
  // them apart.
  if (FindFirst(pattern, mask, sr) == 0) {
    do {
      found[sr.Name] = sr.Attr.Value();
    } while (FindNext(sr) == 0);
    FindClose(sr);
  }
  return found;
}

}  // namespace

// The path functions take no drive table but use the installed one, so a test has to set its
// drives up first, by InstallDriveTable or by a DriveFixture, whose files the searches find under
// C:\.
class HostTest : public QObject {
  Q_OBJECT

 private slots:
  void driveNames_data() {
    QTest::addColumn<Bytes>("host");
    QTest::addColumn<Bytes>("drive");
    QTest::newRow("plain") << Bytes("abc.txt") << Bytes("abc.txt");
    QTest::newRow("backslash") << Bytes("a\\b") << Bytes("a/5Cb");
    QTest::newRow("line feed") << Bytes("a\nb") << Bytes("a/0Ab");
    QTest::newRow("tab and CR") << Bytes("\t\r") << Bytes("/09/0D");
    QTest::newRow("delete") << Bytes("x\x7f") << Bytes("x/7F");
    QTest::newRow("not UTF-8 kept") << Bytes("caf\xe9") << Bytes("caf\xe9");
    QTest::newRow("U+0085") << Bytes("a\xc2\x85z") << Bytes("a/C2/85z");
    QTest::newRow("U+2028") << Bytes("a\xe2\x80\xa8z") << Bytes("a/E2/80/A8z");
    // The literal is in two pieces because "f" is a hex digit: joined, "\xa9f" would be read as
    // one escape too large for a char.
    QTest::newRow("U+2029") << Bytes(
                                   "report\xe2\x80\xa9"
                                   "final.txt")
                            << Bytes("report/E2/80/A9final.txt");
    QTest::newRow("U+FDD0") << Bytes("\xef\xb7\x90") << Bytes("/EF/B7/90");
    QTest::newRow("U+FDD1") << Bytes("\xef\xb7\x91") << Bytes("/EF/B7/91");
    // U+2027 and U+FDD2 are direct neighbours of escaped characters and differ from them in the
    // last byte only, so the first two bytes are not enough to decide.
    QTest::newRow("U+2027 kept") << Bytes("\xe2\x80\xa7") << Bytes("\xe2\x80\xa7");
    QTest::newRow("U+FDD2 kept") << Bytes("\xef\xb7\x92") << Bytes("\xef\xb7\x92");
    QTest::newRow("lead bytes alone kept")
        << Bytes("\xc2\xe2\x80\xef") << Bytes("\xc2\xe2\x80\xef");
  }
  void driveNames() {
    QFETCH(Bytes, host);
    QFETCH(Bytes, drive);
    QCOMPARE(Bytes::fromStdString(DriveNameOf(S(host))), drive);
    QCOMPARE(Bytes::fromStdString(HostNameOf(S(drive)).value()), host);
  }

  // Only texts DriveNameOf makes are accepted, so no name can hold a "/".
  void driveNamesRejected_data() {
    QTest::addColumn<Bytes>("drive");
    QTest::newRow("slash") << Bytes("a/b");
    QTest::newRow("escaped slash") << Bytes("a/2Fb");
    QTest::newRow("escaped letter") << Bytes("/41");
    QTest::newRow("lower-case hex") << Bytes("/5c");
    QTest::newRow("cut short") << Bytes("a/0");
    QTest::newRow("raw control byte") << Bytes("\xfe\x7f\xfa\xd0\x41");
    QTest::newRow("raw line feed") << Bytes("a\nb");
    QTest::newRow("raw U+2029") << Bytes("a\xe2\x80\xa9");
    // An escape is accepted only where DriveNameOf writes one: it escapes all three bytes of
    // U+2029, and leaves an E2 outside such a sequence raw.
    QTest::newRow("half-escaped U+2029") << Bytes("a/E2\x80\xa9");
    QTest::newRow("escaped lead byte alone") << Bytes("/E2A");
  }
  void driveNamesRejected() {
    QFETCH(Bytes, drive);
    QVERIFY(!HostNameOf(S(drive)));
  }

  void displayTextRoundTrip_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << Bytes("abc") << QString("abc");
    QTest::newRow("utf-8") << Bytes("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80")
                           << QString::fromUtf8("ä€😀");
    // A byte that is not part of valid UTF-8 is shown as the lone surrogate 0xDC00 plus the byte,
    // here 0xE9 as 0xDCE9, which EncodeText turns back into that byte.
    QTest::newRow("latin-1") << Bytes("caf\xe9") << QString("caf") + QChar(0xDCE9);
    QTest::newRow("overlong") << Bytes("\xc0\x80") << QString() + QChar(0xDCC0) + QChar(0xDC80);
    QTest::newRow("surrogate") << Bytes("\xed\xa0\x80")
                               << QString() + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80);
    QTest::newRow("cut short") << Bytes("a\xe2\x82")
                               << QString("a") + QChar(0xDCE2) + QChar(0xDC82);
    QTest::newRow("no-break space") << Bytes("a\xc2\xa0z") << QString("a") + QChar(0xA0) + "z";
  }
  void displayTextRoundTrip() {
    QFETCH(Bytes, bytes);
    QFETCH(QString, shown);
    QCOMPARE(DecodeText(S(bytes)), shown);
    QCOMPARE(Bytes::fromStdString(EncodeText(shown)), bytes);
  }

  void drivePaths() {
    DriveTable table;
    table.roots[kDriveC] = "/tmp/c";
    table.roots[DriveIndex('D')] = "/tmp/c/d";
    InstallDriveTable(table);
    QCOMPARE(DrivePathOf("/tmp/c").value(), "C:\\");
    QCOMPARE(DrivePathOf("/tmp/c/x/a\\b").value(), "C:\\x\\a/5Cb");
    QCOMPARE(DrivePathOf("/tmp/c/d/e").value(), "D:\\e");  // the longest root wins
    QCOMPARE(DrivePathOf("/tmp/cd").has_value(), false);   // a prefix, but not of whole names
    QCOMPARE(HostPathOf("C:\\x\\a/5Cb").value(), "/tmp/c/x/a\\b");
    QCOMPARE(HostPathOf("d:\\").value(), "/tmp/c/d");
    // x is entered and left again by the first "..", the second finds the root and stays there,
    // "." adds nothing, and y and z remain.
    QCOMPARE(HostPathOf("C:\\x\\..\\..\\y\\.\\z").value(), "/tmp/c/y/z");  // never above the root
    QVERIFY(!HostPathOf("E:\\"));
    // Decoded, "a/2F.." would give the host path /tmp/c/a/../b. One refused name leaves the whole
    // path without a value.
    QVERIFY(!HostPathOf("C:\\a/2F..\\b"));
  }

  void currentDirectoriesPerDrive() {
    DriveFixture f;
    f.Dir("c");
    f.Dir("c/sub");
    f.Dir("d");
    f.Dir("d/deep");
    DriveTable table;
    table.roots[kDriveC] = f.Path("c");
    table.roots[DriveIndex('D')] = f.Path("d");
    // The working directory has to be set before the table is installed, for it gives C: its
    // current directory, "C:\sub". D: has not been entered yet and starts at its root.
    QVERIFY(chdir(f.Path("c/sub").c_str()) == 0);
    InstallDriveTable(table);
    QCOMPARE(GetCurrentDirectory(), "C:\\sub");
    QCOMPARE(ExpandDrivePath("D:").value(), "D:\\");
    QVERIFY(SetCurrentDirectory("D:deep"));
    QCOMPARE(GetCurrentDirectory(), "D:\\deep");
    QCOMPARE(ExpandDrivePath("C:").value(), "C:\\sub");  // each drive keeps its own
    QCOMPARE(ExpandDrivePath("\\x").value(), "D:\\x");
    QVERIFY(SetCurrentDirectory("C:"));
    QCOMPARE(GetCurrentDirectory(), "C:\\sub");
    QVERIFY(!SetCurrentDirectory("A:"));
    QVERIFY(!SetCurrentDirectory("C:\\missing"));
    QCOMPARE(GetCurrentDirectory(), "C:\\sub");  // a failure changes nothing
  }

  void attributeWords() {
    DriveFixture f;
    f.Dir("dir");
    f.Dir("dir/plain");
    f.Dir("dir/.hidden");
    f.Dir("dir/readonly");
    f.Dir("dir/readonly/x");
    chmod(f.Path("dir/readonly").c_str(), 0555);  // read-only once it holds x, also for non-root
    f.File("dir/file");
    f.File("dir/.hiddenfile");
    f.File("dir/readonlyfile", "", 0444);
    f.Link("dir/linkdir", "plain");
    f.Link("dir/linkfile", "file");
    f.Link("dir/dangling", "missing");
    f.Fifo("dir/fifo");
    // The words are sums of bits: 16 for a directory, 32 for other entries, 1 for read-only, 2 for
    // a leading dot (except "." and ".."), 1024 for a link. So .hidden is 16 + 2 and linkdir 1024
    // + 16; dangling has no target that could be a directory and gets 1024 + 32.
    const std::map<std::string, int> expected = {
        {".", 16},         {"..", 16},         {"plain", 16},       {".hidden", 18},
        {"readonly", 17},  {"file", 32},       {".hiddenfile", 34}, {"readonlyfile", 33},
        {"linkdir", 1040}, {"linkfile", 1056}, {"dangling", 1056},  {"fifo", 32}};
    QCOMPARE(Search("C:\\dir\\*.*", faAnyFile), expected);

    // The dot entries carry the searched directory's own word.
    QCOMPARE(Search("C:\\dir\\readonly\\*.*", faAnyFile)["."], 17);
  }

  // An entry is passed over when its word shares a bit with (NOT mask) AND 30.
  void maskAndDriveRoot() {
    DriveFixture f;
    f.Dir("sub");
    f.Dir(".hid");
    f.File("file");
    f.File(".hidfile");
    std::set<std::string> names;
    // faDirectory is 16, so (NOT 16) AND 30 is 14. The words of sub (16) and file (32) share no
    // bit with it; .hid (18) and .hidfile (34) share bit 2 and are passed over.
    for (const auto& [name, word] : Search("C:\\*.*", faDirectory))
      names.insert(name);
    QCOMPARE(names, (std::set<std::string>{"sub", "file"}));  // a drive root has no dot entries
    names.clear();
    for (const auto& [name, word] : Search("C:\\sub\\*.*", 0))
      names.insert(name);
    QVERIFY(names.empty());  // mask 0 passes over directories, and sub holds only . and ..
    QCOMPARE(Search("C:\\sub\\*.*", faDirectory).size(), size_t(2));
  }

  void searchFailures_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("missing") << Bytes("C:\\missing\\*.*");
    QTest::newRow("a file") << Bytes("C:\\file\\*.*");
    QTest::newRow("a fifo") << Bytes("C:\\fifo\\*.*");
    QTest::newRow("unmapped drive") << Bytes("E:\\*.*");
    QTest::newRow("other pattern") << Bytes("C:\\*.txt");
  }
  void searchFailures() {
    QFETCH(QByteArray, pattern);
    DriveFixture f;
    f.File("file");
    f.Fifo("fifo");
    TSearchRec sr;
    // FindFirst is called directly, as Search would not tell a failure from an empty result.
    QVERIFY(FindFirst(S(pattern), faAnyFile, sr) != 0);
    QVERIFY(!sr.FindHandle);
  }

  void pathsBeyondPathMax() {
    DriveFixture f;
    const std::string name(200, 'n');
    // 25 names of 200 bytes with a separator each make 5025 bytes, past Linux's PATH_MAX of 4096.
    // deepest, with 24 of them, has 3 + 24 * 201 = 4827 bytes and is too long for a single path
    // lookup as well.
    QVERIFY(f.Chain("", name, 25) > 4096);
    AnsiString deepest = "C:\\";
    for (int i = 0; i < 24; ++i)
      deepest += name + "\\";
    const auto found = Search(deepest + "*.*", faDirectory);
    QCOMPARE(found.count(name), size_t(1));
    QVERIFY(SetCurrentDirectory(deepest + name));
    QCOMPARE(GetCurrentDirectory(), deepest + name);
  }

  void sizeAndTime() {
    DriveFixture f;
    f.File("f", "12345");
    TSearchRec sr;
    QCOMPARE(FindFirst("C:\\*.*", faAnyFile, sr), 0);
    QCOMPARE(sr.Size(), 5u);
    // The top seven bits of the time count years from 1980, so 44 there means 2024. The file has
    // just been made, so only a lower bound is checked.
    const uint32_t year = 1980 + (sr.Time() >> 25);
    QVERIFY(year >= 2020);
  }
};

QTEST_GUILESS_MAIN(HostTest)
#include "HostTest.moc"
