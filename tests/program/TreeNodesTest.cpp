// SPDX-License-Identifier: GPL-3.0-or-later
// The tree's node store and its model on their own, no window shown: nodes come
// back in the order and with the texts they were given, through sorting,
// editing and clearing, and the model stays what Qt's model tester demands.
#include <vector>

#include <QAbstractItemModelTester>
#include <QTreeView>
#include <QtTest>

#include "host/controls/TreeModel.h"
#include "host/controls/TreeNodes.h"
#include "tests/support/Boxes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataLimit.h"

namespace {

// A tree as an outline: one line a node in pre-order, indented one space a
// level.
using Outline = QByteArrayList;

int LevelOf(const QByteArray& line) {
  int level = 0;
  while (level < line.size() && line[level] == ' ')
    ++level;
  return level;
}

// Adds the outline's nodes; returns them in the outline's order.
std::vector<TTreeNode> Build(TTreeNodes& nodes, const Outline& outline) {
  std::vector<TTreeNode> added;
  std::vector<TTreeNode> parents;
  for (const QByteArray& line : outline) {
    const int level = LevelOf(line);
    parents.resize(level);
    const AnsiString text(line.mid(level).toStdString());
    added.push_back(level == 0 ? nodes.Add(text) : nodes.AddChild(parents.back(), text));
    parents.push_back(added.back());
  }
  return added;
}

Outline Read(TTreeNodes& nodes) {
  Outline outline;
  nodes.ForEachInPreOrder([&](TTreeNode node, int level) {
    outline << QByteArray(level, ' ') + QByteArray::fromStdString(node.Text());
  });
  return outline;
}

// The same, read through the model.
void ReadModel(const QAbstractItemModel& model, const QModelIndex& parent, int level,
               Outline& outline) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    outline << QByteArray(level, ' ') + index.data().toString().toUtf8();
    ReadModel(model, index, level + 1, outline);
  }
}

Outline ReadModel(const QAbstractItemModel& model) {
  Outline outline;
  ReadModel(model, QModelIndex(), 0, outline);
  return outline;
}

// The number of children of each line's node.
std::vector<int> ChildCounts(const Outline& outline) {
  std::vector<int> counts(outline.size());
  std::vector<int> parents;
  for (int i = 0; i < outline.size(); ++i) {
    parents.resize(LevelOf(outline[i]));
    if (!parents.empty())
      ++counts[parents.back()];
    parents.push_back(i);
  }
  return counts;
}

Outline Chain(int depth) {
  Outline outline;
  for (int level = 0; level < depth; ++level)
    outline << QByteArray(level, ' ') + QByteArray::number(level);
  return outline;
}

// One line a node: a mixed tree of every shape at once.
const Outline kMixed = {"c:",     " win",   "  sys", "  fonts", " usr",   "  lib",
                        "   gcc", "   qt6", "  bin", " empty",  "d:",     " a",
                        "  b",    "   c",   "    d", " a",      "  other"};

}  // namespace

class TreeNodesTest : public QObject {
  Q_OBJECT

 private slots:
  // Nodes come back in the order and with the texts they were added, and
  // again after the store was cleared and filled anew.
  void addInOrder_data() {
    QTest::addColumn<Outline>("outline");
    QTest::newRow("empty") << Outline();
    QTest::newRow("one node") << Outline{"c:"};
    QTest::newRow("siblings") << Outline{"c:", "b:", "a:"};
    QTest::newRow("empty and byte texts") << Outline{"", " ", " \xe4\xfc", "  \xff", "x"};
    QTest::newRow("mixed") << kMixed;
    QTest::newRow("deep chain") << Chain(2000);
    QTest::newRow("back up many levels") << Chain(300) + Outline{"top", " child"};
  }
  void addInOrder() {
    QFETCH(Outline, outline);
    TTreeNodes nodes;
    for (int round = 0; round < 2; ++round) {
      std::vector<TTreeNode> added = Build(nodes, outline);
      QCOMPARE(nodes.Count(), outline.size());
      QCOMPARE(Read(nodes), outline);
      const std::vector<int> counts = ChildCounts(outline);
      for (int i = 0; i < outline.size(); ++i)
        QCOMPARE(added[i].Count(), counts[i]);
      QCOMPARE(nodes.GetFirstNode(), added.empty() ? TTreeNode() : added.front());
      nodes.Clear();
      QCOMPARE(nodes.Count(), 0);
      QVERIFY(!nodes.GetFirstNode());
      QCOMPARE(Read(nodes), Outline());
    }
  }

  // Sorting orders the children of the node (and, when recursive, of every
  // node below it) and nothing else; equal texts keep their order, and a child
  // added afterwards comes last.
  void sortChildren_data() {
    QTest::addColumn<Outline>("outline");
    QTest::addColumn<int>("at");  // the line of the node sorted
    QTest::addColumn<bool>("recurse");
    QTest::addColumn<Outline>("expected");
    const Outline tree = {"r", " c", "  z", "  y", " a", "  q", "  p", "   2", "   1", " b"};
    QTest::newRow("children only")
        << tree << 0 << false
        << Outline{"r", " a", "  q", "  p", "   2", "   1", " b", " c", "  z", "  y"};
    QTest::newRow("recursive") << tree << 0 << true << Outline{"r",   " a", "  p", "   1", "   2",
                                                               "  q", " b", " c",  "  y",  "  z"};
    QTest::newRow("a subtree only")
        << tree << 4 << true
        << Outline{"r", " c", "  z", "  y", " a", "  p", "   1", "   2", "  q", " b"};
    QTest::newRow("a leaf") << tree << 9 << true << tree;
    QTest::newRow("equal texts keep their order")
        << Outline{"r", " b", " a", "  1", " a", "  2", " a", "  3"} << 0 << false
        << Outline{"r", " a", "  1", " a", "  2", " a", "  3", " b"};
    QTest::newRow("a second top-level node is left alone")
        << Outline{"r", " b", " a", "s", " b", " a"} << 0 << true
        << Outline{"r", " a", " b", "s", " b", " a"};
    QTest::newRow("deep chain with siblings at the bottom")
        << Chain(500) + Outline{QByteArray(500, ' ') + "b", QByteArray(500, ' ') + "a"} << 0 << true
        << Chain(500) + Outline{QByteArray(500, ' ') + "a", QByteArray(500, ' ') + "b"};
  }
  void sortChildren() {
    QFETCH(Outline, outline);
    QFETCH(int, at);
    QFETCH(bool, recurse);
    QFETCH(Outline, expected);
    TTreeNodes nodes;
    std::vector<TTreeNode> added = Build(nodes, outline);
    added[at].AlphaSort(recurse);
    QCOMPARE(Read(nodes), expected);
    const std::vector<int> counts = ChildCounts(outline);
    for (int i = 0; i < outline.size(); ++i)
      QCOMPARE(added[i].Count(), counts[i]);

    nodes.AddChild(added[at], "0 added");
    const int level = LevelOf(outline[at]);
    int end = expected.indexOf(outline[at]) + 1;
    while (end < expected.size() && LevelOf(expected[end]) > level)
      ++end;
    expected.insert(end, QByteArray(level + 1, ' ') + "0 added");
    QCOMPARE(Read(nodes), expected);
  }

  // A new text reads back as given, longer or shorter than the old, and no
  // other node's text changes.
  void setText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("same") << QByteArray("bb");
    QTest::newRow("shorter") << QByteArray("x");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("longer") << QByteArray("a much longer text");
    QTest::newRow("bytes") << QByteArray("\xe4\xf6\xfc");
  }
  void setText() {
    QFETCH(QByteArray, text);
    TTreeNodes nodes;
    const Outline outline = {"aa", " bb", " cc", "dd"};
    std::vector<TTreeNode> added = Build(nodes, outline);
    added[1].SetText(AnsiString(text.toStdString()));
    QCOMPARE(added[1].Text(), AnsiString(text.toStdString()));
    QCOMPARE(Read(nodes), Outline({"aa", " " + text, " cc", "dd"}));
    added[1].SetText("bb");
    QCOMPARE(Read(nodes), outline);
  }

  // A million nodes are stored and walked.
  void millionNodes() {
    TTreeNodes nodes;
    const TTreeNode root = nodes.Add("c:");
    for (int i = 0; i < 1000; ++i) {
      const TTreeNode folder = nodes.AddChild(root, AnsiString(std::to_string(i)));
      for (int j = 0; j < 999; ++j)
        nodes.AddChild(folder, "f");
    }
    QCOMPARE(nodes.Count(), 1000 * 1000 + 1);
    int visited = 0;
    int leaves = 0;
    nodes.ForEachInPreOrder([&](TTreeNode node, int level) {
      ++visited;
      leaves += level == 2 && node.Count() == 0;
    });
    QCOMPARE(visited, nodes.Count());
    QCOMPARE(leaves, 1000 * 999);
  }

  // An edit that memory cannot hold is refused: the error display says so,
  // the node keeps its text, and nothing unwinds into Qt's editor, which asks
  // for the edit.
  void editBeyondMemoryIsRefused() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's own memory does not fit a memory limit");
#endif
    TTreeNodes nodes;
    QTreeView view;
    TreeModel model(nodes, view);
    Build(nodes, {"a", " b"});
    model.ApplyDeferred();
    const QString large(8 << 20, u'L');
    const ChildOutcome child = RunInChild([&]() -> QByteArray {
      Boxes boxes;
      bool set = false;
      {
        const DataLimit limit(1 << 20);
        if (!limit.Set())
          return "no limit";
        try {
          set = model.setData(model.index(0, 0, QModelIndex()), large, Qt::EditRole);
        } catch (...) {
          return "thrown into Qt";
        }
      }
      if (set)
        return "accepted";
      return boxes.texts == QStringList{"Zu wenig Arbeitsspeicher."} &&
                     Read(nodes) == Outline{"a", " b"}
                 ? "refused, the tree as it was"
                 : "changed";
    });
    QVERIFY2(child.ending == ChildEnding::kReturned, child.Why());
    QCOMPARE(child.output, QByteArray("refused, the tree as it was"));
  }

  // Qt's model tester over several trees and after each change; the model
  // always shows what the store holds.
  void modelTester_data() {
    QTest::addColumn<Outline>("outline");
    QTest::addColumn<QString>("change");
    const QList<std::pair<const char*, Outline>> trees = {
        {"empty", {}},     {"one node", {"c:"}},       {"siblings", {"c", "b", "a"}},
        {"mixed", kMixed}, {"deep chain", Chain(100)},
    };
    for (const auto& [name, outline] : trees) {
      for (const char* change : {"none", "clear", "add", "sort", "edit"})
        QTest::addRow("%s, %s", name, change) << outline << QString(change);
    }
  }
  void modelTester() {
    QFETCH(Outline, outline);
    QFETCH(QString, change);
    TTreeNodes nodes;
    QTreeView view;
    TreeModel model(nodes, view);
    std::vector<TTreeNode> added = Build(nodes, outline);
    model.ApplyDeferred();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(ReadModel(model), outline);
    for (const TTreeNode& node : added)
      QCOMPARE(model.IndexOf(node).data().toString().toUtf8(),
               QByteArray::fromStdString(node.Text()));

    if (change == "clear") {
      nodes.Clear();
    } else if (change == "add") {
      const TTreeNode top = nodes.Add("new");
      nodes.AddChild(added.empty() ? top : added.back(), "child");
    } else if (change == "sort") {
      for (TTreeNode node : added)
        node.AlphaSort(false);
    } else if (change == "edit") {
      for (const TTreeNode& node : added)
        QVERIFY(model.setData(model.IndexOf(node), "edited " + QString::fromStdString(node.Text()),
                              Qt::EditRole));
    }
    model.ApplyDeferred();
    QCOMPARE(ReadModel(model), Read(nodes));
  }
};

QTEST_MAIN(TreeNodesTest)
#include "TreeNodesTest.moc"
