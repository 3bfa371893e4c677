// SPDX-License-Identifier: GPL-3.0-or-later
// The default error display: its text and caption rules, the silent error,
// the real box, the fatal start-up box, and the program going on afterwards.
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "host/runtime/ErrorDisplay.h"
#include "host/runtime/Handler.h"
#include "host/runtime/HostStartup.h"
#include "host/runtime/MessageBox.h"

namespace {

// One message box as the seam received it, in place of a box on the screen.
struct Box {
  QString text, caption;
};

// A form-like receiver whose handlers fail or count.
class Handlers : public QObject {
 public:
  // Counts the calls of Count, which shows that clicks still reach handlers after others have
  // thrown.
  int runs = 0;
  void Fail(QObject*) { throw EOutOfResources("Eintrag kann nicht eingefügt werden"); }
  void Abort(QObject*) { throw EAbort("stopped"); }
  void Count(QObject*) { ++runs; }
};

}  // namespace

class ErrorDisplayTest : public QObject {
  Q_OBJECT

 private:
  // Filled by the seam that init installs, and emptied there, so a test sees only its own boxes.
  QList<Box> boxes_;

 private slots:
  // Qt Test calls this before every test function and every data row. With the seam in place no
  // modal box opens, so nothing waits for a click. Tests that want the real box take the seam out
  // themselves, and the next init puts it back.
  void init() {
    boxes_.clear();
    SetMessageBoxSeam([this](const QString& text, const QString& caption) {
      boxes_.append({text, caption});
    });
  }
  void cleanup() { SetMessageBoxSeam(nullptr); }

  // The rows sit around the character code of the full stop, 0x2E. Blank (0x20), exclamation mark
  // (0x21), hyphen (0x2D) and the full stop itself get nothing added; the slash, 0x2F, is the next
  // code and does get one. An empty message stays empty.
  void textRule_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("letter") << QByteArray("x") << QByteArray("x.");
    QTest::newRow("full stop") << QByteArray("x.") << QByteArray("x.");
    QTest::newRow("exclamation") << QByteArray("x!") << QByteArray("x!");
    QTest::newRow("blank") << QByteArray("x ") << QByteArray("x ");
    QTest::newRow("hyphen") << QByteArray("x-") << QByteArray("x-");
    QTest::newRow("slash") << QByteArray("x/") << QByteArray("x/.");
    // The last byte is 0xA4, which is negative where char is signed. Compared that way it would
    // fall below the full stop and nothing would be added.
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xa4") << QByteArray("\xc3\xa4.");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }
  void textRule() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(ErrorDisplayText(message.toStdString())), shown);
  }

  // The folder goes, the name is cut at its first dot, and the letters after the first become
  // lower case: ABC.EXE gives Abc, My.Tool.app gives My. The first letter stays as it is, so
  // viduviza gets no capital.
  void titleRule_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/viduviza"
                           << "viduviza";
    QTest::newRow("capital and extension") << "/opt/Viduviza.bin"
                                           << "Viduviza";
    QTest::newRow("upper case") << "ABC.EXE"
                                << "Abc";
    QTest::newRow("two dots") << "/x/My.Tool.app"
                              << "My";
  }
  void titleRule() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(program), title);
  }

  void errorInAHandlerIsShownAndTheProgramGoesOn() {
    Handlers h;
    QPushButton failing, aborting, counting;
    // ConnectHandler stands between the signal and the handler: what Fail throws ends up in the
    // error display instead of passing through Qt's event delivery. The click is delivered
    // synchronously, so the box is already recorded when mouseClick returns.
    ConnectHandler(&failing, &QPushButton::clicked, &h, &Handlers::Fail);
    ConnectHandler(&aborting, &QPushButton::clicked, &h, &Handlers::Abort);
    ConnectHandler(&counting, &QPushButton::clicked, &h, &Handlers::Count);
    QTest::mouseClick(&failing, Qt::LeftButton);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_[0].text, QString::fromUtf8("Eintrag kann nicht eingefügt werden."));
    // The test program's own name put through the title rule; the capitals inside ErrorDisplayTest
    // are lost.
    QCOMPARE(boxes_[0].caption, QString("Errordisplaytest"));
    QTest::mouseClick(&aborting, Qt::LeftButton);
    QCOMPARE(boxes_.size(), 1);  // EAbort is silent
    QTest::mouseClick(&counting, Qt::LeftButton);
    QCOMPARE(h.runs, 1);
  }

  void realBoxHasStopIconAndOkButton() {
    SetMessageBoxSeam(nullptr);
    QMessageBox* seen = nullptr;
    // ShowException does not return until the box is closed, so the checks are queued beforehand
    // and run in the box's own event loop. The click on OK at their end is what lets the test go
    // on.
    QTimer::singleShot(0, [&] {
      seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(seen);
      QCOMPARE(seen->icon(), QMessageBox::Critical);
      QCOMPARE(seen->standardButtons(), QMessageBox::Ok);
      QCOMPARE(seen->windowModality(), Qt::ApplicationModal);
      QCOMPARE(seen->text(), QString("Datei C:\\x kann nicht erstellt werden."));
      QCOMPARE(seen->windowTitle(), QString("Errordisplaytest"));
      seen->button(QMessageBox::Ok)->click();
    });
    ShowException(Exception("Datei C:\\x kann nicht erstellt werden"));
    // QVERIFY inside the lambda leaves only the lambda, so whether a box appeared is asked again
    // here. The pointer is only compared with null, as the box has been closed.
    QVERIFY(seen);
  }

  // Names quoted in a message are shown as typed, never read as markup.
  void realBoxShowsPlainText_data() {
    // Read as markup, the first row's name would come out as big.txt, without its tags.
    QTest::addColumn<QString>("name");
    QTest::newRow("bold tags") << "<b>big</b>.txt";
    QTest::newRow("entity in tags") << "<i>a&amp;b</i>.txt";
    QTest::newRow("line break tag") << "x<br>y.txt";
  }
  void realBoxShowsPlainText() {
    QFETCH(QString, name);
    SetMessageBoxSeam(nullptr);
    Qt::TextFormat format = Qt::AutoText;  // stays so when no box appears
    QString told;
    // Only copies values out and closes the box; the comparisons wait until ShowException has
    // returned, so a mismatch cannot leave the box open.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      // The object name Qt gives the label with the box's main text. If it is not found, format
      // and told keep their initial values and the comparisons below fail.
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        format = label->textFormat();
        // What a screen reader is told is what the label shows: markup would be
        // rendered, and its tags would be gone here.
        if (QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(label))
          told = shown->text(QAccessible::Name);
      }
      box->button(QMessageBox::Ok)->click();
    });
    ShowException(
        EFCreateError(("Datei C:\\" + name + " kann nicht erstellt werden").toStdString()));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(told, "Datei C:\\" + name + " kann nicht erstellt werden.");
  }

  void fatalStartupBox() {
    ShowFatalStartupError(EOutOfResources("Zu wenig Arbeitsspeicher"));
    QCOMPARE(boxes_.size(), 1);
    // A fixed caption, unlike the application title that ShowException uses.
    QCOMPARE(boxes_[0].caption, QString("Anwendungsfehler"));
    // The address differs between builds and runs, so only its form is checked: 8 to 16 upper-case
    // hexadecimal digits. The module name keeps its capitals here, and the message gets its full
    // stop as in the ordinary box.
    const QRegularExpression text(
        "^Exception EOutOfResources in Modul ErrorDisplayTest bei [0-9A-F]{8,16}\\.\\nZu wenig "
        "Arbeitsspeicher\\.$");
    QVERIFY2(text.match(boxes_[0].text).hasMatch(), qPrintable(boxes_[0].text));
  }
};

QTEST_MAIN(ErrorDisplayTest)
#include "ErrorDisplayTest.moc"
