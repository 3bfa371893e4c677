// SPDX-License-Identifier: GPL-3.0-or-later
// ChunkedArray: elements keep their values and their places as the array grows
// chunk by chunk, around every chunk boundary and for a million elements.
#include <cstddef>
#include <vector>

#include <QtTest>

#include "host/base/ChunkedArray.h"

namespace {

constexpr qsizetype kChunk = ChunkedArray<int>::kChunkSize;

// Appends count numbered elements. Returns where each one was when appended.
std::vector<const int*> Fill(ChunkedArray<int>& array, qsizetype count) {
  std::vector<const int*> places;
  for (qsizetype i = 0; i < count; ++i) {
    array.push_back(static_cast<int>(i));
    places.push_back(&array[array.size() - 1]);
  }
  return places;
}

}  // namespace

class ChunkedArrayTest : public QObject {
  Q_OBJECT

 private slots:
  void growth_data() {
    QTest::addColumn<qsizetype>("count");
    QTest::newRow("empty") << qsizetype{0};
    QTest::newRow("one") << qsizetype{1};
    QTest::newRow("a chunk less one") << kChunk - 1;
    QTest::newRow("a chunk exactly") << kChunk;
    QTest::newRow("a chunk and one") << kChunk + 1;
    QTest::newRow("three chunks") << 3 * kChunk;
    QTest::newRow("a million") << qsizetype{1000000};
  }
  // Every element reads back as appended, where it was put: growing never
  // moves what is already stored.
  void growth() {
    QFETCH(qsizetype, count);
    ChunkedArray<int> array;
    const std::vector<const int*> places = Fill(array, count);
    QCOMPARE(array.size(), static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
      if (array[i] != i || &array[i] != places[i])
        QFAIL(qPrintable(QStringLiteral("element %1 changed or moved").arg(i)));
    }
  }

  // After clear the array is empty and fills again from its first element,
  // a chunk filled exactly included.
  void clearStartsAfresh_data() { growth_data(); }
  void clearStartsAfresh() {
    QFETCH(qsizetype, count);
    ChunkedArray<int> array;
    Fill(array, count);
    array.clear();
    QCOMPARE(array.size(), size_t{0});
    Fill(array, kChunk + 1);
    QCOMPARE(array.size(), static_cast<size_t>(kChunk + 1));
    QCOMPARE(array[0], 0);
    QCOMPARE(array[kChunk], static_cast<int>(kChunk));
  }

  // Writing through an index changes that element only.
  void writeThroughIndex() {
    ChunkedArray<int> array;
    Fill(array, kChunk + 2);
    array[kChunk] = -1;
    QCOMPARE(array[kChunk - 1], static_cast<int>(kChunk - 1));
    QCOMPARE(array[kChunk], -1);
    QCOMPARE(array[kChunk + 1], static_cast<int>(kChunk + 1));
  }
};

QTEST_GUILESS_MAIN(ChunkedArrayTest)
#include "ChunkedArrayTest.moc"
