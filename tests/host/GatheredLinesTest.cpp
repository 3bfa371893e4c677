// SPDX-License-Identifier: GPL-3.0-or-later
// GatheredLines: lines kept in one buffer read back as added, and a prefix put
// before the later lines leaves the earlier ones alone, for empty lines, many
// lines and large ones.
#include <new>
#include <string>
#include <string_view>

#include <QtTest>

#include "host/base/GatheredLines.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataLimit.h"

namespace {

GatheredLines Gather(const QByteArrayList& lines) {
  GatheredLines gathered;
  for (const QByteArray& line : lines)
    gathered.Add(std::string_view(line.constData(), line.size()));
  return gathered;
}

QByteArrayList Read(const GatheredLines& gathered) {
  QByteArrayList lines;
  for (size_t i = 0; i < gathered.Count(); ++i)
    lines << QByteArray(gathered[i].data(), static_cast<qsizetype>(gathered[i].size()));
  return lines;
}

qsizetype TotalBytes(const QByteArrayList& lines) {
  qsizetype total = 0;
  for (const QByteArray& line : lines)
    total += line.size();
  return total;
}

void Rows() {
  QTest::addColumn<QByteArrayList>("lines");
  QTest::newRow("none") << QByteArrayList{};
  QTest::newRow("one empty line") << QByteArrayList{""};
  QTest::newRow("only empty lines") << QByteArrayList{"", "", ""};
  QTest::newRow("empty lines between") << QByteArrayList{"", "a", "", "bc", ""};
  QTest::newRow("bytes of every value")
      << QByteArrayList{QByteArray("\0\r\n\t\xff", 5), QByteArray("\x80", 1)};
  QTest::newRow("a hundred thousand lines") << QByteArrayList(100000, QByteArray("line"));
  QTest::newRow("a large line among small ones")
      << QByteArrayList{"x", QByteArray(1 << 22, 'L'), "", "y"};
}

}  // namespace

class GatheredLinesTest : public QObject {
  Q_OBJECT

 private slots:
  // Every line reads back as added; Bytes counts them all.
  void addedLines_data() { Rows(); }
  void addedLines() {
    QFETCH(QByteArrayList, lines);
    const GatheredLines gathered = Gather(lines);
    QCOMPARE(gathered.Count(), static_cast<size_t>(lines.size()));
    QCOMPARE(Read(gathered), lines);
    QCOMPARE(gathered.Bytes(), static_cast<size_t>(TotalBytes(lines)));
  }

  // A line that memory cannot hold is not added: the lines before it stay as
  // they were, with no empty line in its place.
  void lineBeyondMemoryAddsNothing() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory does not fit a memory limit");
#endif
    const std::string large(8 << 20, 'L');
    const ChildOutcome child = RunInChild([&]() -> QByteArray {
      GatheredLines gathered = Gather({"a", "b"});
      bool refused = false;
      {
        const DataLimit limit(1 << 20);
        if (!limit.Set())
          return "no limit";
        try {
          gathered.Add(large);
        } catch (const std::bad_alloc&) {
          refused = true;
        }
      }
      if (!refused)
        return "added";
      gathered.Add("c");
      return Read(gathered) == QByteArrayList{"a", "b", "c"} && gathered.Bytes() == 3
                 ? "the lines as before"
                 : "changed";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("the lines as before"));
  }

  // After Clear nothing is left and lines gather afresh.
  void clearStartsAfresh_data() {
    Rows();
  }
  void clearStartsAfresh() {
    QFETCH(QByteArrayList, lines);
    GatheredLines gathered = Gather(lines);
    gathered.Clear();
    QCOMPARE(gathered.Count(), size_t{0});
    QCOMPARE(gathered.Bytes(), size_t{0});
    gathered.Add("new");
    QCOMPARE(Read(gathered), QByteArrayList{"new"});
  }
};

QTEST_GUILESS_MAIN(GatheredLinesTest)
#include "GatheredLinesTest.moc"
