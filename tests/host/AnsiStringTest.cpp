// SPDX-License-Identifier: GPL-3.0-or-later
// AnsiString: texts made by appending to long texts share their bytes, yet
// every text reads as a std::string built the same way, a change to one never
// shows in another, and AppendedTo tells only what is true.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QThread>
#include <QtTest>

#include "host/base/AnsiString.h"

namespace {

constexpr int kShareFrom = 256;  // the length from which appending shares

// A text and the std::string built by the same steps.
struct Slot {
  AnsiString text;
  std::string model;
};
using Slots = std::map<QString, Slot>;

std::string Base(int length) {
  std::string base;
  for (int i = 0; i < length; ++i)
    base += static_cast<char>('a' + i % 26);
  return base;
}

// Runs one step of a chain, such as "b = a + /x" or "b.pop_back".
void Run(Slots& texts, const QString& step, int baseLength) {
  const QStringList w = step.split(' ');
  if (w.size() == 3 && w[2] == "base") {
    texts[w[0]] = {AnsiString(Base(baseLength)), Base(baseLength)};
  } else if (w.size() == 5 && w[3] == "+") {
    const std::string added = w[4].toStdString();
    Slot& from = texts.at(w[2]);
    texts[w[0]] = {from.text + added, from.model + added};
  } else if (w.size() == 3 && w[1] == "+=") {
    Slot& s = texts.at(w[0]);
    s.text += w[2].toStdString();
    s.model += w[2].toStdString();
  } else if (w.size() == 3 && w[1] == "=") {
    texts[w[0]] = texts.at(w[2]);
  } else if (w.size() == 4 && w[2] == "move") {
    Slot& from = texts.at(w[3]);
    texts[w[0]] = {std::move(from.text), std::exchange(from.model, std::string())};
  } else if (w.size() == 2 && w[0].endsWith(".assign")) {
    Slot& s = texts.at(w[0].chopped(7));
    s.text.assign(w[1].toStdString());
    s.model.assign(w[1].toStdString());
  } else if (w.size() == 1 && w[0].endsWith(".erase")) {
    Slot& s = texts.at(w[0].chopped(6));
    s.text.erase(0, 1);
    s.model.erase(0, 1);
  } else if (w.size() == 1 && w[0].endsWith(".pop_back")) {
    Slot& s = texts.at(w[0].chopped(9));
    s.text.pop_back();
    s.model.pop_back();
  } else if (w.size() == 1 && w[0].endsWith(".read")) {
    QCOMPARE(std::string(texts.at(w[0].chopped(5)).text), texts.at(w[0].chopped(5)).model);
  } else {
    QFAIL(qPrintable("unknown step: " + step));
  }
}

}  // namespace

class AnsiStringTest : public QObject {
  Q_OBJECT

 private slots:
  // Each chain of steps runs on texts and on std::strings alike. expected
  // lists "text base appended" (appended is "-" for nothing; "base:-2" asks at
  // two bytes less than the base's length). Below kShareFrom nothing is
  // shared, so AppendedTo tells nothing there.
  void sharedPrefixes_data() {
    QTest::addColumn<int>("baseLength");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    const QList<std::pair<const char*, std::pair<QStringList, QStringList>>> chains = {
        {"one step", {{"a = base", "b = a + /x"}, {"b a /x"}}},
        {"two steps", {{"a = base", "b = a + /x", "c = b + /y"}, {"b a /x", "c a /x/y"}}},
        {"three steps",
         {{"a = base", "b = a + /x", "c = b + /y", "d = c + /z"}, {"c a /x/y", "d a /x/y/z"}}},
        // Farther than the walk ever looks: not followed, so not told.
        {"four steps",
         {{"a = base", "b = a + /x", "c = b + /y", "d = c + /z", "e = d + /w"}, {"e a -"}}},
        {"two texts from one base",
         {{"a = base", "b = a + /x", "c = a + /y"}, {"b a /x", "c a /y"}}},
        {"derived text appended to", {{"a = base", "b = a + /x", "b += /q"}, {"b a /x/q"}}},
        {"base appended to afterwards",
         {{"a = base", "b = a + /x", "a += /q"}, {"b a -", "b a:-2 /x"}}},
        {"base appended to, then extended again",
         {{"a = base", "b = a + /x", "a += /q", "c = a + /y"}, {"b a -", "b a:-2 -"}}},
        {"base erased", {{"a = base", "b = a + /x", "a.erase", "c = a + /y"}, {"b a -"}}},
        {"base assigned", {{"a = base", "b = a + /x", "a.assign new"}, {"b a -"}}},
        {"copies",
         {{"a = base", "b = a + /x", "c = b", "e = a", "d = c + /y"},
          {"b a /x", "c a /x", "d a /x/y", "b e /x", "d e /x/y"}}},
        {"assign on a derived text",
         {{"a = base", "b = a + /x", "c = b + /y", "b.assign /n"}, {"b a -", "c a /x/y"}}},
        {"erase on a derived text",
         {{"a = base", "b = a + /x", "c = b + /y", "b.erase"}, {"b a -", "c a /x/y"}}},
        {"pop_back on a derived text",
         {{"a = base", "b = a + /x", "c = b + /y", "c.pop_back", "b.pop_back"},
          {"b a -", "c a -"}}},
        {"read between steps", {{"a = base", "b = a + /x", "a.read", "b.read", "c = b + /y"}, {}}},
        {"moved from, then reused",
         {{"a = base", "b = a + /x", "c = move b", "b += /y", "d = b + /z"},
          {"c a /x", "b a -", "d a -"}}},
    };
    for (const int length : {0, kShareFrom - 1, kShareFrom, 100000}) {
      for (const auto& [name, chain] : chains) {
        QTest::addRow("%s, base of %d", name, length) << length << chain.first << chain.second;
      }
    }
  }
  void sharedPrefixes() {
    QFETCH(int, baseLength);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    Slots texts;
    for (const QString& step : steps) {
      Run(texts, step, baseLength);
      if (QTest::currentTestFailed())
        return;
    }

    // First what reads no shared byte, so the texts stay as the steps left them.
    for (const QString& e : expected) {
      const QStringList w = e.split(' ');
      const QStringList at = w[1].split(':');
      const Slot& base = texts.at(at[0]);
      const size_t length = base.model.size() + (at.size() > 1 ? at[1].toInt() : 0);
      const std::optional<std::string> appended = texts.at(w[0]).text.AppendedTo(base.text, length);
      const bool told = w[2] != "-" && baseLength >= kShareFrom;
      QVERIFY2(appended.has_value() == told, qPrintable(e));
      if (told)
        QCOMPARE(*appended, w[2].toStdString());
    }
    // Whatever AppendedTo tells of any two texts is true.
    for (const auto& [name, s] : texts) {
      for (const auto& [baseName, base] : texts) {
        const size_t n = base.model.size();
        for (size_t length : {size_t{0}, n - 2, n - 1, n, size_t(baseLength)}) {
          if (length > n)
            continue;
          const std::optional<std::string> appended = s.text.AppendedTo(base.text, length);
          if (appended)
            QCOMPARE(base.model.substr(0, length) + *appended, s.model);
        }
      }
    }
    for (const auto& [name, s] : texts) {
      QCOMPARE(s.text.size(), s.model.size());
      if (!s.model.empty())
        QCOMPARE(s.text.back(), s.model.back());
      for (size_t n : {size_t{1}, size_t{3}, size_t{4}, s.model.size() / 2, s.model.size()}) {
        if (n == 0 || n > s.model.size())
          continue;
        std::string suffix = s.model.substr(s.model.size() - n);
        QVERIFY(s.text.ends_with(suffix));
        suffix[0] ^= 1;
        QVERIFY(!s.text.ends_with(suffix));
      }
      QVERIFY(!s.text.ends_with("!" + s.model));
    }
    // Then the bytes themselves.
    for (const auto& [name, s] : texts) {
      QCOMPARE(std::string(s.text), s.model);
      QCOMPARE(std::string(s.text.c_str()), s.model);
      QCOMPARE(std::string(s.text.begin(), s.text.end()), s.model);
    }
  }

  // The last holder of a long chain lets it go without a recursion as deep as
  // the chain, however it lets go: on a small stack, a chain that deep would
  // overflow it.
  void longChainReleased_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("destroyed") << 0;
    QTest::newRow("assigned a copy") << 1;
    QTest::newRow("assigned a moved text") << 2;
    QTest::newRow("cleared") << 3;
  }
  void longChainReleased() {
    QFETCH(int, how);
    constexpr int kChain = 100000;
    std::optional<AnsiString> text(Base(kShareFrom));
    for (int i = 0; i < kChain; ++i)
      text = *text + "/";
    QCOMPARE(text->size(), size_t(kShareFrom + kChain));
    const AnsiString other("other");
    std::unique_ptr<QThread> release(QThread::create([&] {
      if (how == 0)
        text.reset();
      else if (how == 1)
        *text = other;
      else if (how == 2)
        *text = AnsiString("other");
      else
        text->clear();
    }));
    release->setStackSize(512 * 1024);
    release->start();
    QVERIFY(release->wait());
    if (text)
      QCOMPARE(std::string(*text), how == 3 ? "" : "other");
  }
};

QTEST_GUILESS_MAIN(AnsiStringTest)
#include "AnsiStringTest.moc"
