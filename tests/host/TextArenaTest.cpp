// SPDX-License-Identifier: GPL-3.0-or-later
// TextArena: texts stored in shared blocks come back as stored, at every block
// boundary, for empty texts and for texts larger than a block.
#include <string>
#include <utility>
#include <vector>

#include <QtTest>

#include "host/base/TextArena.h"

namespace {

constexpr int kBlock = 1 << 16;  // the arena's block size

// The i-th text of a row: its own letter, so that texts that overlap show.
std::string Text(int i, int length) {
  return std::string(static_cast<size_t>(length), static_cast<char>('a' + i % 26));
}

}  // namespace

class TextArenaTest : public QObject {
  Q_OBJECT

 private slots:
  // Texts stored one after another come back as stored, at once and after
  // more were added, wherever the blocks they land in end.
  void textArena_data() {
    QTest::addColumn<QList<int>>("lengths");
    QTest::newRow("empty first") << QList<int>{0, 5};
    QTest::newRow("empty after a full block") << QList<int>{65536, 0, 3};
    QTest::newRow("across a block's end") << QList<int>{65530, 10, 0};
    QTest::newRow("larger than a block") << QList<int>{7, 200000, 0, 4};
    QTest::newRow("only empty texts") << QList<int>{0, 0, 0};
    QTest::newRow("two texts fill a block, then an empty one")
        << QList<int>{kBlock - 100, 100, 0, 0, 1};
    QTest::newRow("one byte more than a block") << QList<int>{kBlock + 1, 0, 1};
    QTest::newRow("exactly a block after a larger one") << QList<int>{kBlock * 2, kBlock, 0};
    QTest::newRow("many small texts over several blocks") << QList<int>(5000, 100);
    QTest::newRow("a large text") << QList<int>{3, 1 << 22, 3};
  }
  void textArena() {
    QFETCH(QList<int>, lengths);
    TextArena arena;
    std::vector<std::pair<uint32_t, std::string>> stored;
    for (int i = 0; i < lengths.size(); ++i) {
      std::string text = Text(i, lengths[i]);
      stored.emplace_back(arena.Add(text), text);
      QCOMPARE(arena.Get(stored.back().first, text.size()), std::string_view(text));
    }
    for (const auto& [handle, text] : stored)
      QCOMPARE(arena.Get(handle, text.size()), std::string_view(text));
  }

  // A text overwritten by a shorter one reads as the new text, and its
  // neighbours in the block stay as they were.
  void overwriteKeepsNeighbours_data() {
    QTest::addColumn<QByteArray>("replacement");
    QTest::newRow("same length") << QByteArray("XYZ");
    QTest::newRow("shorter") << QByteArray("X");
    QTest::newRow("empty") << QByteArray();
  }
  void overwriteKeepsNeighbours() {
    QFETCH(QByteArray, replacement);
    TextArena arena;
    const uint32_t before = arena.Add("abc");
    const uint32_t middle = arena.Add("def");
    const uint32_t after = arena.Add("ghi");
    const std::string text = replacement.toStdString();
    arena.Overwrite(middle, text);
    QCOMPARE(arena.Get(middle, text.size()), std::string_view(text));
    QCOMPARE(arena.Get(before, 3), std::string_view("abc"));
    QCOMPARE(arena.Get(after, 3), std::string_view("ghi"));
  }

  // After Clear the arena starts afresh, a full block left behind included.
  void clearStartsAfresh_data() {
    QTest::addColumn<int>("filled");
    QTest::newRow("nothing stored") << 0;
    QTest::newRow("part of a block") << 10;
    QTest::newRow("a block exactly") << kBlock;
  }
  void clearStartsAfresh() {
    QFETCH(int, filled);
    TextArena arena;
    arena.Add(Text(0, filled));
    arena.Clear();
    const uint32_t empty = arena.Add("");
    const uint32_t text = arena.Add("kept");
    QCOMPARE(arena.Get(empty, 0), std::string_view());
    QCOMPARE(arena.Get(text, 4), std::string_view("kept"));
  }
};

QTEST_GUILESS_MAIN(TextArenaTest)
#include "TextArenaTest.moc"
