// SPDX-License-Identifier: GPL-3.0-or-later
// Line breaks typed into the text view and pasted into the one-line edits: the
// text view breaks the line on Shift+Enter as on Enter, and the prefix box and
// the tree's in-place editor keep the first line of pasted text only.
#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

#include "app/Form1.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FreshFixtureTest.h"

namespace {

// Text as the views show bytes that are no UTF-8: ASCII as it is, every
// other byte a character of its own (U+DC80 to U+DCFF).
QString ByteByByte(const char* bytes) {
  QString text;
  for (const char* b = bytes; *b; ++b) {
    const auto byte = static_cast<unsigned char>(*b);
    text += byte < 0x80 ? QChar(byte) : QChar(char16_t(0xDC00 + byte));
  }
  return text;
}

}  // namespace

class TextEntryTest : public FreshFixtureTest {
  Q_OBJECT

 private slots:
  void lineBreakInTheTextView_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    // Qt reports the keypad's Enter as Key_Enter, not Key_Return, so it needs a row of its own.
    QTest::newRow("Shift+Enter on the keypad")
        << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier);
  }
  void lineBreakInTheTextView() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Mem1->BringToFront();
    form.Mem1->setFocus();
    QTest::keyClicks(form.Mem1, "first");
    QTest::keyClick(form.Mem1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyClicks(form.Mem1, "second");
    // Qt's own text edits answer Shift+Enter with U+2028, a break within the paragraph; the count
    // and the CR LF show a full line end instead.
    QCOMPARE(form.Mem1->Lines().Count(), 2);
    QCOMPARE(form.Mem1->Text(), AnsiString("first\r\nsecond"));

    // Must be set before the click: the answer stands in for the user's choice in the dialog, and
    // the file then turns up under the fixture's path.
    SetSaveDialogSeam([](const TSaveDialog&) { return SaveDialogAnswer{"C:\\list.txt", 1}; });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QCOMPARE(ReadFile(fixture_->Path("list.txt")), QByteArray("first\r\nsecond"));
  }

  void pasteKeepsTheFirstLine_data() {
    QTest::addColumn<bool>("treeEditor");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("from");  // the selection the paste replaces
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursor");
    for (const bool tree : {false, true}) {
      const char* where = tree ? "tree editor" : "prefix box";
      QTest::addRow("%s: LF", where) << tree << "" << 0 << 0 << "x\ny"
                                     << "x" << 1;
      QTest::addRow("%s: CR LF, amid text", where) << tree << "abcd" << 2 << 2 << "x\r\ny"
                                                   << "abxcd" << 3;
      QTest::addRow("%s: over a selection", where) << tree << "abcd" << 1 << 3 << "x\ny\nz"
                                                   << "axd" << 2;
      QTest::addRow("%s: empty first line", where) << tree << "ab" << 2 << 2 << "\nnext"
                                                   << "ab" << 2;
      QTest::addRow("%s: one line stays whole", where) << tree << "ab" << 1 << 1 << "x y"
                                                       << "ax yb" << 4;
      // Names copied from the views whose bytes are no UTF-8: each byte is a
      // character of its own, and two or three of them may spell a break.
      QTest::addRow("%s: bytes C2 85, U+0085", where)
          << tree << "ab" << 1 << 1 << ByteByByte("x\xC2\x85y") << "axb" << 2;
      QTest::addRow("%s: bytes E2 80 A8, U+2028", where)
          << tree << "ab" << 1 << 1 << ByteByByte("x\xE2\x80\xA8y") << "axb" << 2;
      QTest::addRow("%s: byte 85 after C2", where)
          << tree << ByteByByte("p\xC2q") << 2 << 2 << ByteByByte("\x85z") << "pq" << 1;
      QTest::addRow("%s: byte C2 before 85", where)
          << tree << ByteByByte("p\x85q") << 1 << 1 << ByteByByte("y\xC2") << ByteByByte("py\x85q")
          << 2;
      QTest::addRow("%s: a lone byte stays", where)
          << tree << "ab" << 1 << 1 << ByteByByte("x\xC2y") << ByteByByte("ax\xC2yb") << 4;
      // The code points that text views break lines at, and control characters.
      for (const char16_t breaker : {u'\u0085', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1', u'\v',
                                     u'\f', u'\x1C', u'\t', u'\x7F'}) {
        QTest::addRow("%s: U+%04X", where, unsigned(breaker))
            << tree << "ab" << 1 << 1 << QStringLiteral("x") + QChar(breaker) + QStringLiteral("y")
            << "axb" << 2;
      }
    }
  }
  void pasteKeepsTheFirstLine() {
    QFETCH(bool, treeEditor);
    QFETCH(QString, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    QFETCH(int, cursor);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLineEdit* edit = form.EdiPrefix;
    if (treeEditor) {
      QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
      QCoreApplication::processEvents();
      form.Tree1->setFocus();
      form.Tree1->setCurrentIndex(form.Tree1->model()->index(0, 0, QModelIndex()));
      QTest::keyClick(form.Tree1, Qt::Key_F2);
      edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      QVERIFY(edit);
    }
    edit->setFocus();
    edit->setText(before);
    edit->setSelection(from, to - from);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), after);
    QCOMPARE(edit->cursorPosition(), cursor);
    if (treeEditor) {
      QTest::keyClick(edit, Qt::Key_Return);
      QCoreApplication::processEvents();  // the view commits an edit from its event queue
      QCOMPARE(form.Tree1->Items.GetFirstNode().Text(), EncodeText(after));
    } else {
      QCOMPARE(form.EdiPrefix->Text(), EncodeText(after));
    }
  }

  // Typed (through an input method, which commits any text) and edited text
  // keeps the prefix box on one line too, judged on its bytes: a deletion
  // that would join C2 and 85 into U+0085 takes the C2 along.
  void typedAndEditedTextStaysOneLine_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("committed");  // empty: Backspace pressed instead
    QTest::addColumn<QString>("after");
    QTest::newRow("typed U+2028") << "ab" << 1 << QStringLiteral("x\u2028y") << "axb";
    QTest::newRow("typed bytes C2 85") << "ab" << 1 << ByteByByte("x\xC2\x85y") << "axb";
    QTest::newRow("Backspace joins C2 and 85")
        << ByteByByte("p\xC2x\x85q") << 3 << QString() << ByteByByte("p\x85q");
    QTest::newRow("Backspace joins nothing")
        << ByteByByte("p\xC2xyq") << 3 << QString() << ByteByByte("p\xC2yq");
  }
  void typedAndEditedTextStaysOneLine() {
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, committed);
    QFETCH(QString, after);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TEdit* edit = form.EdiPrefix;
    edit->setFocus();
    edit->setText(before);
    edit->setCursorPosition(cursor);
    if (committed.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QInputMethodEvent typed;
      typed.setCommitString(committed);
      QApplication::sendEvent(edit, &typed);
    }
    QCOMPARE(edit->text(), after);
    QCOMPARE(edit->Text(), EncodeText(after));
  }
};

QTEST_MAIN(TextEntryTest)
#include "TextEntryTest.moc"
