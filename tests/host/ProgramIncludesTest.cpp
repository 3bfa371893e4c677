// SPDX-License-Identifier: GPL-3.0-or-later
// The program (app/, listing/, output/) reaches the system only through host/:
// it includes the C++ library, Qt and the project's own headers, never a C,
// POSIX or Linux header. The compiler cannot refuse those, since they are on
// every include path, so this reads the include lines of the program's files
// as the preprocessor does: past comments and literals.
#include <QtTest>

namespace {

bool InIdentifier(QChar c) {
  return c.isLetterOrNumber() || c == u'_';
}

// The text with each comment and raw string replaced by the line breaks it
// held, so that the remaining lines keep their numbers. Other literals stay, but
// a comment marker inside one starts no comment.
QString WithoutComments(const QString& text) {
  QString kept;
  const qsizetype size = text.size();
  auto at = [&](qsizetype i) { return i < size ? text[i] : QChar(); };
  auto keepLineBreaks = [&](qsizetype from, qsizetype to) {
    kept += QString(text.mid(from, to - from).count(u'\n'), u'\n');
  };
  bool inNumber = false;  // where ' separates digits: 1'000
  qsizetype i = 0;
  while (i < size) {
    const QChar c = text[i];
    if (c == u'/' && at(i + 1) == u'/') {
      i = text.indexOf(u'\n', i);
      if (i < 0)
        break;
      continue;
    }
    if (c == u'/' && at(i + 1) == u'*') {
      qsizetype end = text.indexOf(u"*/", i + 2);
      end = end < 0 ? size : end + 2;
      kept += u' ';
      keepLineBreaks(i, end);
      i = end;
      continue;
    }
    if (c == u'R' && at(i + 1) == u'"' && !inNumber) {
      const qsizetype open = text.indexOf(u'(', i + 2);
      const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
      qsizetype end = open < 0 ? -1 : text.indexOf(close, open);
      end = end < 0 ? size : end + close.size();
      kept += u"\"\"";
      keepLineBreaks(i, end);
      i = end;
      continue;
    }
    if (c == u'"' || (c == u'\'' && !inNumber)) {
      // To its closing quote, past escaped ones; an unclosed one ends with its line.
      qsizetype end = i + 1;
      while (end < size && text[end] != c && text[end] != u'\n')
        end += text[end] == u'\\' ? 2 : 1;
      end = std::min(end + (at(end) == c ? 1 : 0), size);
      kept += text.mid(i, end - i);
      i = end;
      continue;
    }
    if (!InIdentifier(c) && c != u'\'') {
      inNumber = false;
    } else if (c != u'\'' && (i == 0 || (!InIdentifier(text[i - 1]) && text[i - 1] != u'\''))) {
      inNumber = c.isDigit();
    }
    kept += c;
    ++i;
  }
  return kept;
}

// The include lines of a source text as "line:name", in order.
QStringList IncludesOf(const QString& text) {
  static const QRegularExpression include(u"^[ \\t]*#[ \\t]*include[ \\t]*[<\"]([^>\"]+)[>\"]"_qs,
                                          QRegularExpression::MultilineOption);
  const QString code = WithoutComments(text);
  QStringList found;
  for (const QRegularExpressionMatch& match : include.globalMatch(code)) {
    const int line = code.left(match.capturedStart()).count(u'\n') + 1;
    found << QString::number(line) + u':' + match.captured(1);
  }
  return found;
}

// Whether the program may include `name` from a file in `folder`: a C++
// library header (<vector>), a Qt one (<QString>), a file of the project or a
// file that moc generates.
bool Allowed(const QString& name, const QDir& folder, const QDir& root) {
  static const QRegularExpression library(u"^[a-z_]+$"_qs);
  return library.match(name).hasMatch() || name.startsWith(u'Q') || name.endsWith(u".moc") ||
         QFileInfo::exists(folder.filePath(name)) || QFileInfo::exists(root.filePath(name));
}

}  // namespace

class ProgramIncludesTest : public QObject {
  Q_OBJECT

 private slots:
  void programIncludesNoSystemHeader_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("app") << u"app"_qs;
    QTest::newRow("listing") << u"listing"_qs;
    QTest::newRow("output") << u"output"_qs;
  }

  void programIncludesNoSystemHeader() {
    QFETCH(QString, folder);
    const QDir root(QStringLiteral(VIDUVIZA_SOURCE_DIR));
    QVERIFY(root.exists(folder));
    QStringList refused;
    QDirIterator files(root.filePath(folder), {u"*.h"_qs, u"*.cpp"_qs}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
      const QDir fileFolder = QFileInfo(file).dir();
      for (const QString& include : IncludesOf(QString::fromUtf8(file.readAll()))) {
        const QString name = include.section(u':', 1);
        if (!Allowed(name, fileFolder, root)) {
          refused << root.relativeFilePath(file.fileName()) + u':' + include;
        }
      }
    }
    QVERIFY2(refused.isEmpty(),
             qPrintable(u"Only host/ may include these; use or add a host header: "_qs +
                        refused.join(u", ")));
  }

  void includesAreReadPastCommentsAndLiterals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("includes");
    QTest::newRow("plain") << u"#include <unistd.h>\n"_qs << QStringList{u"1:unistd.h"_qs};
    QTest::newRow("spaced") << u"  #  include<sys/stat.h>"_qs << QStringList{u"1:sys/stat.h"_qs};
    QTest::newRow("quoted") << u"\n#include \"host/fs/Drives.h\""_qs
                            << QStringList{u"2:host/fs/Drives.h"_qs};
    QTest::newRow("line comment") << u"// #include <unistd.h>\n"_qs << QStringList{};
    QTest::newRow("block comment") << u"/* #include <dirent.h> */\n"_qs << QStringList{};
    QTest::newRow("block comment over lines")
        << u"/*\n#include <fcntl.h>\n*/\n#include <QString>\n"_qs << QStringList{u"4:QString"_qs};
    QTest::newRow("comment after an include")
        << u"#include <vector>  // not <pthread.h>\n"_qs << QStringList{u"1:vector"_qs};
    QTest::newRow("comment opener in a string")
        << u"auto s = \"/*\";\n#include <pthread.h>\n"_qs << QStringList{u"2:pthread.h"_qs};
    QTest::newRow("escaped quote in a string")
        << u"auto s = \"\\\"/*\";\n#include <linux/fs.h>\n"_qs << QStringList{u"2:linux/fs.h"_qs};
    QTest::newRow("comment opener in a character")
        << u"auto c = '/'; auto d = '*';\n#include <poll.h>\n"_qs << QStringList{u"2:poll.h"_qs};
    QTest::newRow("digit separator before a comment")
        << u"int n = 1'000; /*\n#include <unistd.h>\n*/"_qs << QStringList{};
    QTest::newRow("hex digit separator before a comment")
        << u"int n = 0x1'FF'FF; /*\n#include <unistd.h>\n*/"_qs << QStringList{};
    QTest::newRow("raw string over lines")
        << u"auto s = R\"x(\n#include <unistd.h>\n)x\";\n#include <map>"_qs
        << QStringList{u"4:map"_qs};
    QTest::newRow("comment opener in a raw string")
        << u"auto s = R\"(/*)\";\n#include <unistd.h>\n"_qs << QStringList{u"2:unistd.h"_qs};
  }

  void includesAreReadPastCommentsAndLiterals() {
    QFETCH(QString, text);
    QFETCH(QStringList, includes);
    QCOMPARE(IncludesOf(text), includes);
  }

  void onlyLibraryQtAndProjectHeadersAreAllowed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("C++ library") << u"string_view"_qs << true;
    QTest::newRow("Qt") << u"QAccessibleWidget"_qs << true;
    QTest::newRow("Qt module path") << u"QtCore/qglobal.h"_qs << true;
    QTest::newRow("a host header") << u"host/fs/Drives.h"_qs << true;
    QTest::newRow("next to the file") << u"Form1.h"_qs << true;
    QTest::newRow("moc output") << u"ListingTest.moc"_qs << true;
    QTest::newRow("POSIX") << u"unistd.h"_qs << false;
    QTest::newRow("POSIX folder") << u"sys/stat.h"_qs << false;
    QTest::newRow("Linux") << u"linux/fs.h"_qs << false;
    QTest::newRow("C") << u"stdio.h"_qs << false;
    QTest::newRow("not in the project") << u"host/fs/NoSuchHeader.h"_qs << false;
  }

  void onlyLibraryQtAndProjectHeadersAreAllowed() {
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    const QDir root(QStringLiteral(VIDUVIZA_SOURCE_DIR));
    QCOMPARE(Allowed(name, root.filePath(u"app"_qs), root), allowed);
  }
};

QTEST_GUILESS_MAIN(ProgramIncludesTest)
#include "ProgramIncludesTest.moc"
