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

// Drives a shown TForm1 with simulated keys, clicks and clipboard pastes, then compares what its
// controls report. Each slot ending in _data fills a table, and Qt Test runs the slot of the
// matching name once for each row. The typing test follows the text into a saved file. The paste
// test puts both edits through the same rows, and for the tree goes on to the node that takes the
// edited text.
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
      // Characters 1 to 3, "bc", give way to "x"; "y" and "z" are dropped, and the cursor stands
      // after the "x" at 2.
      QTest::addRow("%s: over a selection", where) << tree << "abcd" << 1 << 3 << "x\ny\nz"
                                                   << "axd" << 2;
      // Nothing precedes the break, so nothing is inserted and the cursor stays at 2.
      QTest::addRow("%s: empty first line", where) << tree << "ab" << 2 << 2 << "\nnext"
                                                   << "ab" << 2;
      QTest::addRow("%s: one line stays whole", where) << tree << "ab" << 1 << 1 << "x y"
                                                       << "ax yb" << 4;
      // The code points that text views break lines at, and control characters.
      for (const char16_t breaker : {u'\u0085', u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1', u'\v',
                                     u'\f', u'\x1C', u'\t', u'\x7F'}) {
        // Expecting "axb" means the text is cut at the character: removing or replacing just that
        // character would leave the "y" in.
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
      // The in-place editor is reached through the focus F2 gives it; the cast yields null if no
      // line edit has it.
      edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      QVERIFY(edit);
    }
    edit->setFocus();
    edit->setText(before);
    // The second argument is a length, so equal from and to select nothing and just place the
    // cursor.
    edit->setSelection(from, to - from);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), after);
    QCOMPARE(edit->cursorPosition(), cursor);
    if (treeEditor) {
      QTest::keyClick(edit, Qt::Key_Return);
      QCoreApplication::processEvents();  // the view commits an edit from its event queue
      // Reads the node itself, since the editor's text alone would not prove the commit.
      QCOMPARE(form.Tree1->Items.GetFirstNode().Text(), AnsiString(after.toStdString()));
    } else {
      QCOMPARE(form.EdiPrefix->Text(), AnsiString(after.toStdString()));
    }
  }
};

QTEST_MAIN(TextEntryTest)
#include "TextEntryTest.moc"
