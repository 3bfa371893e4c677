// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its definition, the layout on resize, stacking and focus,
// the keyboard, screen readers, the busy cursor, and the behaviour of the
// controls that the program relies on.
#include <QAccessible>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include "app/AppIcon.h"
#include "app/Form1.h"
#include "host/runtime/Handler.h"
#include "host/runtime/MessageBox.h"
#include "host/runtime/ScreenFit.h"
#include "tests/support/FreshFixtureTest.h"
#include "tests/support/TestDriver.h"

namespace {

QWidget* Control(TForm1& form, const char* name) {
  auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
  if (!w)
    qFatal("no control %s", name);
  return w;
}

// The shape of the cursor shown over every window, or -1 for none.
int OverrideShape() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor ? int(cursor->shape()) : -1;
}

// A form-like receiver whose handler records the cursor, then returns or fails.
class RecordingHandler : public QObject {
 public:
  enum Outcome { kReturns, kFails, kAborts };
  Outcome outcome = kReturns;
  QList<int> seen;
  void Run(QObject*) {
    seen << OverrideShape();
    if (outcome == kFails)
      throw EFCreateError("Datei C:\\x kann nicht erstellt werden");
    if (outcome == kAborts)
      throw EAbort("stopped");
  }
};

// Asks for the tooltip at the middle of what shows of place in viewport: with
// tip, it shows text whole, broken into lines where it would not fit the
// screen, and lies on the screen; without, none shows.
void CheckToolTip(QWidget* viewport, const QRect& place, const QString& text, bool tip) {
  const QPoint at = (place & viewport->rect()).center();
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  QCOMPARE(QToolTip::isVisible(), tip);
  if (!tip)
    return;
  QCOMPARE(QToolTip::text().remove(u'\n'), text);
  const QWidgetList windows = QApplication::topLevelWidgets();
  const auto label = std::find_if(windows.begin(), windows.end(), [](QWidget* w) {
    return w->inherits("QTipLabel") && w->isVisible();
  });
  QVERIFY(label != windows.end());
  // Qt keeps a tooltip's own area on the screen; the offscreen platform
  // gives it a frame besides, which a tooltip on a desktop has not.
  const QRect shown = (*label)->geometry();
  const QRect frame = (*label)->frameGeometry();
  const QRect screen = (*label)->screen()->geometry().adjusted(0, 0, frame.width() - shown.width(),
                                                               frame.height() - shown.height());
  QVERIFY2(screen.contains(shown),
           qPrintable(QStringLiteral("the tooltip from %1 to %2, the screen to %3")
                          .arg(shown.left())
                          .arg(shown.right())
                          .arg(screen.right())));
  QToolTip::hideText();
}

void CheckLayout(TForm1& form) {
  const int w = form.width();
  const int h = form.height();
  const int panel = form.Panel1->width();
  QCOMPARE(form.Panel1->geometry(), QRect(w - panel, 0, panel, h));
  QCOMPARE(form.Panel2->geometry(), QRect(0, 0, qMax(0, w - panel), h));
  for (QWidget* view : {static_cast<QWidget*>(form.Mem1), static_cast<QWidget*>(form.Tree1)}) {
    const QPoint margin = view->pos();
    QCOMPARE(view->geometry(),
             QRect(margin, QSize(qMax(0, form.Panel2->width() - 2 * margin.x()),
                                 qMax(0, form.Panel2->height() - 2 * margin.y()))));
  }
}

}  // namespace

class WindowTest : public FreshFixtureTest {
  Q_OBJECT

 private slots:
  void definition_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label2") << QByteArray("Label2") << QByteArray("Panel1")
                            << QRect(112, 464, 29, 13) << "Prefix:";
    QTest::newRow("Label3") << QByteArray("Label3") << QByteArray("Panel1") << QRect(16, 8, 220, 13)
                            << "Select Desired Root Directory by Double Click:";
    QTest::newRow("DirLis") << QByteArray("DirLis") << QByteArray("Panel1")
                            << QRect(16, 24, 345, 337) << "";
    QTest::newRow("Rad2") << QByteArray("Rad2") << QByteArray("Panel1") << QRect(16, 368, 73, 89)
                          << "Drive:";
    QTest::newRow("Rad1") << QByteArray("Rad1") << QByteArray("Panel1") << QRect(112, 368, 105, 57)
                          << "List To Window:";
    QTest::newRow("ButDurchsuchen") << QByteArray("ButDurchsuchen") << QByteArray("Panel1")
                                    << QRect(112, 432, 105, 25) << "Do Listing";
    QTest::newRow("ButSaveTree") << QByteArray("ButSaveTree") << QByteArray("Panel1")
                                 << QRect(232, 376, 129, 25) << "Directory Tree Save To:";
    QTest::newRow("ButSaveMemo") << QByteArray("ButSaveMemo") << QByteArray("Panel1")
                                 << QRect(232, 408, 129, 25) << "File List Save To:";
    QTest::newRow("EdiPrefix") << QByteArray("EdiPrefix") << QByteArray("Panel1")
                               << QRect(144, 464, 217, 21) << "";
    QTest::newRow("ChkPrefix") << QByteArray("ChkPrefix") << QByteArray("Panel1")
                               << QRect(232, 440, 129, 17) << "Add Prefix To All Items";
    QTest::newRow("Label1") << QByteArray("Label1") << QByteArray("TForm1")
                            << QRect(328, 448, 3, 13) << "";
  }
  void definition() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* control = Control(form, name);
    QCOMPARE(control->parentWidget()->objectName().isEmpty()
                 ? QByteArray("TForm1")
                 : control->parentWidget()->objectName().toLatin1(),
             parent);
    if (auto* label = qobject_cast<QLabel*>(control)) {
      // Labels size themselves to their caption.
      QCOMPARE(control->pos(), place.topLeft());
      QCOMPARE(control->height(), place.height());
      QCOMPARE(control->width(), control->fontMetrics().horizontalAdvance(label->text()));
    } else {
      QCOMPARE(control->geometry(), place);
    }
    QString shown = caption;
    if (auto* b = qobject_cast<QAbstractButton*>(control))
      shown = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(control))
      shown = g->title();
    if (auto* l = qobject_cast<QLabel*>(control))
      shown = l->text();
    if (name != "Label1")
      QCOMPARE(shown, caption);
  }

  void windowAndInitialValues() {
    TForm1 form;
    QCOMPARE(
        form.windowTitle(),
        QString("Viduviza: Auflistung von Dateien oder Unterverzeichnissen in einem Verzeichnis"));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(form.frameGeometry(), QRect(211, 124, 723, 532));  // the frame included
    QCOMPARE(form.Rad2->ItemIndex(), 1);
    QCOMPARE(form.Rad1->ItemIndex(), 0);
    QVERIFY(!form.ChkPrefix->Checked());
    QVERIFY(form.EdiPrefix->text().isEmpty());
    QCOMPARE(form.Mem1->Lines().Count(), 0);
    QCOMPARE(form.Tree1->Items.Count(), 0);
    QCOMPARE(form.Tree1->indentation(), 19);
    QCOMPARE(form.Mem1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(QApplication::focusWidget(), form.DirLis);

    // Mem1 lies on Tree1, and Label1 under the panels where nobody sees it.
    QCOMPARE(form.Panel2->childAt(form.Mem1->geometry().center())->parentWidget(), form.Mem1);
    QVERIFY(form.childAt(form.Label1->geometry().center()) != form.Label1);

    QWidget* expected[] = {form.DirLis,      form.Rad2,        form.Rad1,      form.ButDurchsuchen,
                           form.ButSaveTree, form.ButSaveMemo, form.EdiPrefix, form.ChkPrefix,
                           form.Mem1,        form.DirLis};  // not the covered Tree1
    for (QWidget* w : expected) {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY2(focus == w || w->isAncestorOf(focus),
               qPrintable(w->objectName()));  // a group focuses its item
      QTest::keyClick(focus, Qt::Key_Tab);
    }
  }

  // The window opens at its designed place and outer size where they fit the
  // screen's available area, and wholly on that screen otherwise (run on a
  // 1366 x 768 screen at 150 % too), its edges rounded inwards.
  void windowOpensOnTheScreen() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    const QRect design(211, 124, 723, 532);
    qInfo("available %d,%d %dx%d, window %d,%d %dx%d", available.x(), available.y(),
          available.width(), available.height(), form.frameGeometry().x(), form.frameGeometry().y(),
          form.frameGeometry().width(), form.frameGeometry().height());
    QVERIFY(available.contains(form.frameGeometry()));
    if (available.contains(design))
      QCOMPARE(form.frameGeometry(), design);
    QCOMPARE(form.geometry(),
             ClientPlaceOnScreen(design, available, form.windowHandle()->frameMargins(),
                                 {form.devicePixelRatioF(), form.screen()->geometry().topLeft()}));
    CheckLayout(form);
  }

  // Placed once, when it opens: a window that the user has moved, even
  // partly off the screen, stays where it is when it comes back from
  // minimised or hidden.
  void windowStaysWhereTheUserPutsIt_data() {
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised and restored") << true;
    QTest::newRow("hidden and shown") << false;
  }
  void windowStaysWhereTheUserPutsIt() {
    QFETCH(bool, minimised);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint moved(700, 500);  // past the right and the bottom edge
    form.move(moved);
    QCOMPARE(form.frameGeometry().topLeft(), moved);
    if (minimised)
      form.showMinimized();
    else
      form.hide();
    QCoreApplication::processEvents();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    QCOMPARE(form.frameGeometry().topLeft(), moved);
  }

  void fitOnScreen_data() {
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("fitted");
    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("fits") << QRect(211, 124, 723, 532) << screen << QRect(211, 124, 723, 532);
    QTest::newRow("on the edges") << QRect(0, 0, 1024, 768) << screen << QRect(0, 0, 1024, 768);
    QTest::newRow("past the right")
        << QRect(400, 124, 723, 532) << screen << QRect(301, 124, 723, 532);
    QTest::newRow("past the bottom")
        << QRect(211, 300, 723, 532) << screen << QRect(211, 236, 723, 532);
    QTest::newRow("above and left") << QRect(-30, -5, 723, 532) << screen << QRect(0, 0, 723, 532);
    QTest::newRow("panel at the top")
        << QRect(211, 10, 723, 532) << QRect(0, 32, 1024, 736) << QRect(211, 32, 723, 532);
    QTest::newRow("too high: moved up, then shrunk")
        << QRect(211, 124, 723, 532) << QRect(0, 0, 911, 512) << QRect(188, 0, 723, 512);
    QTest::newRow("too large both ways")
        << QRect(211, 124, 723, 532) << QRect(0, 0, 640, 480) << QRect(0, 0, 640, 480);
    QTest::newRow("second screen")
        << QRect(1000, 124, 723, 532) << QRect(1024, 0, 800, 600) << QRect(1024, 68, 723, 532);
  }
  void fitOnScreen() {
    QFETCH(QRect, outer);
    QFETCH(QRect, available);
    QFETCH(QRect, fitted);
    QCOMPARE(FitOnScreen(outer, available), fitted);
  }

  // The client area for a frame, with its device pixels, rounded as Qt
  // rounds them, within the screen's: a logical pixel at 150 % is one or two
  // of the screen's, so the frame's and the screen's logical sizes may stand
  // for a pixel more or less than they seem.
  void clientPlaceOnScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QRect>("client");
    const QMargins openbox(1, 20, 1, 5);
    QTest::newRow("fits") << QRect(0, 0, 1920, 1080) << openbox << 1.0 << QPoint()
                          << QRect(212, 144, 721, 507);
    QTest::newRow("too high: moved up")
        << QRect(0, 0, 1024, 600) << openbox << 1.0 << QPoint() << QRect(212, 88, 721, 507);
    QTest::newRow("no frame") << QRect(0, 0, 1024, 600) << QMargins() << 1.0 << QPoint()
                              << QRect(211, 68, 723, 532);
    // 1366 x 768 device pixels at 150 %: 911 x 512 logical ones, which stand
    // for 1366.5 x 768.
    QTest::newRow("laptop at 150 %") << QRect(0, 0, 911, 512) << QMargins(1, 13, 1, 3) << 1.5
                                     << QPoint() << QRect(188, 13, 721, 495);
    QTest::newRow("laptop at 150 %, title bar at 144 DPI")
        << QRect(0, 0, 911, 512) << QMargins(1, 17, 1, 3) << 1.5 << QPoint()
        << QRect(188, 17, 721, 491);
    QTest::newRow("laptop at 150 %, no frame")
        << QRect(0, 0, 911, 512) << QMargins() << 1.5 << QPoint() << QRect(187, 0, 723, 512);
    QTest::newRow("second screen at 150 %") << QRect(1366, 0, 911, 512) << QMargins(1, 13, 1, 3)
                                            << 1.5 << QPoint(1366, 0) << QRect(1367, 13, 721, 495);
    QTest::newRow("odd width at 200 %") << QRect(0, 0, 683, 384) << QMargins(1, 10, 1, 3) << 2.0
                                        << QPoint() << QRect(1, 10, 680, 370);
    QTest::newRow("at 125 %") << QRect(0, 0, 819, 480) << QMargins(1, 16, 1, 4) << 1.25 << QPoint()
                              << QRect(97, 16, 721, 460);
  }
  void clientPlaceOnScreen() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(double, factor);
    QFETCH(QPoint, origin);
    QFETCH(QRect, client);
    const QRect placed =
        ClientPlaceOnScreen(QRect(211, 124, 723, 532), available, frame, {factor, origin});
    QCOMPARE(placed, client);
    // In device pixels: the widest frame the logical one stands for, around
    // the client area as Qt rounds it, inside the narrowest screen area.
    const auto device = [&](int v, int o) { return o + qRound((v - o) * factor); };
    const auto widest = [&](int m) { return int(std::ceil((m + 0.5) * factor)) - 1; };
    const auto narrowest = [&](int v) { return int(std::ceil((v - 0.5) * factor)); };
    const int left = device(placed.x(), origin.x()) - widest(frame.left());
    const int top = device(placed.y(), origin.y()) - widest(frame.top());
    const int right = device(placed.x() + placed.width(), origin.x()) + widest(frame.right());
    const int bottom = device(placed.y() + placed.height(), origin.y()) + widest(frame.bottom());
    QVERIFY(left >= device(available.x(), origin.x()));
    QVERIFY(top >= device(available.y(), origin.y()));
    QVERIFY(right <=
            origin.x() + narrowest(available.x() - origin.x()) + narrowest(available.width()));
    QVERIFY(bottom <=
            origin.y() + narrowest(available.y() - origin.y()) + narrowest(available.height()));
  }

  // With a text height other than 13 pixels (run with QT_FONT_DPI=144 too)
  // the controls scale by height / 13 and the window keeps its size.
  void controlsScaleWithTheTextHeight() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int height = QFontMetrics(form.font()).height();
    const auto scaled = [height](int v) { return v * height / 13; };
    QCOMPARE(form.frameGeometry().size(), QSize(723, 532));
    QCOMPARE(form.DirLis->geometry(), QRect(scaled(16), scaled(24), scaled(345), scaled(337)));
    QCOMPARE(form.ButDurchsuchen->geometry(),
             QRect(scaled(112), scaled(432), scaled(105), scaled(25)));
    QCOMPARE(form.Panel1->width(), scaled(379));
    QCOMPARE(form.Mem1->pos(), QPoint(scaled(16), scaled(16)));
    CheckLayout(form);
  }

  void layoutFollowsTheSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider") << QSize(1100, 800);
    QTest::newRow("narrower") << QSize(500, 400);
    QTest::newRow("very small") << QSize(120, 40);
    QTest::newRow("back to the defined size") << QSize(723, 532);
  }
  void layoutFollowsTheSize() {
    QFETCH(QSize, size);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    CheckLayout(form);  // the first layout ran before the first paint
    const QRect dirLis = form.DirLis->geometry();
    form.resize(size);
    QCOMPARE(form.size(), size);
    CheckLayout(form);
    QCOMPARE(form.DirLis->geometry(), dirLis);  // controls keep their places in Panel1
  }

  // The view brought to the front covers the other one wholly, which is then
  // hidden: it takes no focus and screen readers skip it. Nothing else changes.
  void bringingAViewToTheFrontChangesNothingElse() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.Tree1->isHidden());  // Mem1, created later, lies on it
    QWidget* focus = QApplication::focusWidget();
    const QRect memo = form.Mem1->geometry();
    form.Tree1->BringToFront();
    QCOMPARE(form.Panel2->childAt(memo.center())->parentWidget(), form.Tree1);
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(form.Mem1->geometry(), memo);
    QVERIFY(form.Tree1->isVisible());
    QVERIFY(form.Mem1->isHidden());
  }

  // A listing made while the window leaves the views no room: the view of its
  // mode is in front, and shows as soon as the window gives it room; the
  // other one stays covered, out of the Tab order's reach.
  void frontViewShowsOnceItHasRoom_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("cramped");
    for (const auto& [name, size] :
         {std::pair{"narrow", QSize(400, 532)}, {"low", QSize(723, 30)}}) {
      QTest::addRow("tree, %s", name) << int(kTree) << size;
      QTest::addRow("file list, %s", name) << int(kFileList) << size;
    }
  }
  void frontViewShowsOnceItHasRoom() {
    QFETCH(int, mode);
    QFETCH(QSize, cramped);
    fixture_->Dir("sub");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(cramped);
    QVERIFY(form.Tree1->width() == 0 || form.Tree1->height() == 0);
    form.Rad1->SetItemIndex(mode);
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    form.resize(723, 532);
    QWidget* front = mode == kTree ? static_cast<QWidget*>(form.Tree1) : form.Mem1;
    QWidget* back = mode == kTree ? static_cast<QWidget*>(form.Mem1) : form.Tree1;
    QVERIFY(front->isVisible());
    QVERIFY(!front->visibleRegion().isEmpty());
    QVERIFY(back->isHidden());
    QCOMPARE(form.Panel2->childAt(front->geometry().center())->parentWidget(), front);
  }

  // Typing at every stop of the Tab order never reaches the covered view, so
  // no invisible edit can end up in its saved file; the covered view and the
  // label under the panels are not shown to screen readers; the view comes
  // back with its text, cursor and edits as they were.
  void coveredViewIsOutOfReach_data() {
    QTest::addColumn<int>("front");  // the "List To Window:" item listed last
    QTest::newRow("tree in front") << 0;
    QTest::newRow("file list in front") << 1;
  }
  void coveredViewIsOutOfReach() {
    QFETCH(int, front);
    fixture_->Dir("sub");
    fixture_->File("file.txt", "x");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Rad1->SetItemIndex(1 - front);
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    form.Mem1->setFocus();
    QTest::keyClicks(form.Mem1, "edit");
    const int cursor = form.Mem1->textCursor().position();
    const AnsiString memo = form.Mem1->Text();
    form.Rad1->SetItemIndex(front);
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QWidget* covered = front == 0 ? static_cast<QWidget*>(form.Mem1) : form.Tree1;
    QWidget* shown = front == 0 ? static_cast<QWidget*>(form.Tree1) : form.Mem1;
    const AnsiString memoNow = form.Mem1->Text();
    const AnsiString treeNow = form.Tree1->Items.GetFirstNode().Text();
    form.DirLis->setFocus();
    bool reachedShown = false;
    for (int stop = 0; stop < 12; ++stop) {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus != covered && !covered->isAncestorOf(focus));
      reachedShown = reachedShown || focus == shown || shown->isAncestorOf(focus);
      if (focus == shown || shown->isAncestorOf(focus))
        QTest::keyClicks(focus, "typed");
      QTest::keyClick(focus, Qt::Key_Tab);
    }
    QVERIFY(reachedShown);
    QCOMPARE(front == 0 ? form.Mem1->Text() : form.Tree1->Items.GetFirstNode().Text(),
             front == 0 ? memoNow : treeNow);
    for (QWidget* hidden : {covered, static_cast<QWidget*>(form.Label1)}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(hidden);
      QVERIFY2(a->state().invisible, qPrintable(hidden->objectName()));
    }
    QVERIFY(!QAccessible::queryAccessibleInterface(shown)->state().invisible);
    if (front == 1)
      return;
    form.Mem1->BringToFront();
    QVERIFY(form.Mem1->isVisible());
    QCOMPARE(form.Mem1->Text(), memo);
    QCOMPARE(form.Mem1->textCursor().position(), cursor);
  }

  // The click handler runs when the user picks another item, never for the
  // selected one or a selection made by the program; arrows move among items.
  void radioGroupClicks() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy clicks(form.Rad1, &TRadioGroup::Click);
    const auto items = form.Rad1->findChildren<QRadioButton*>();
    QCOMPARE(items.size(), 2);
    QTest::mouseClick(items[0], Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(items[1], Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(form.Rad1->ItemIndex(), 1);
    form.Rad1->SetItemIndex(0);
    QCOMPARE(clicks.count(), 1);
    items[0]->setFocus();
    QTest::keyClick(items[0], Qt::Key_Down);
    QCOMPARE(form.Rad1->ItemIndex(), 1);
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(items[0]->height(), items[1]->height());
  }

  // As on the platform, Enter presses the button that has the focus.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const char* button : {"ButDurchsuchen", "ButSaveTree", "ButSaveMemo"}) {
      QTest::addRow("%s, Enter", button) << QByteArray(button) << int(Qt::Key_Return) << 0;
      QTest::addRow("%s, Enter on the keypad", button)
          << QByteArray(button) << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    QTest::newRow("Space, as before") << QByteArray("ButDurchsuchen") << int(Qt::Key_Space) << 0;
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QByteArray, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    SetSaveDialogSeam([](const TSaveDialog&) { return std::optional<SaveDialogAnswer>(); });
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* b = qobject_cast<QPushButton*>(Control(form, button));
    QSignalSpy clicks(b, &QPushButton::clicked);
    b->setFocus();
    QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(QApplication::focusWidget(), b);
  }

  // Tab (or Shift+Tab) into a radio group lands on its selected item, and on
  // the first when none is selected.
  void tabEntersARadioGroupAtItsSelectedItem_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("lands");
    QTest::newRow("Drive: C") << QByteArray("DirLis") << 0 << QByteArray("Rad2") << 1 << 1;
    QTest::newRow("Drive: F") << QByteArray("DirLis") << 0 << QByteArray("Rad2") << 4 << 4;
    QTest::newRow("Drive: none") << QByteArray("DirLis") << 0 << QByteArray("Rad2") << -1 << 0;
    QTest::newRow("back into List To Window: File List")
        << QByteArray("ButDurchsuchen") << int(Qt::ShiftModifier) << QByteArray("Rad1") << 1 << 1;
  }
  void tabEntersARadioGroupAtItsSelectedItem() {
    QFETCH(QByteArray, from);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, group);
    QFETCH(int, selected);
    QFETCH(int, lands);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* radio = qobject_cast<TRadioGroup*>(Control(form, group));
    radio->SetItemIndex(selected);
    Control(form, from)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), radio->findChildren<QRadioButton*>().value(lands));
    QCOMPARE(radio->ItemIndex(), selected);
  }

  void screenReadersHearTheNames_data() {
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("directory list")
        << QByteArray("DirLis")
        << "Select Desired Root Directory by Double Click:" << QByteArray("Label3");
    QTest::newRow("prefix box") << QByteArray("EdiPrefix") << "Prefix:" << QByteArray("Label2");
    QTest::newRow("tree") << QByteArray("Tree1") << "Directory Tree" << QByteArray();
    QTest::newRow("file list") << QByteArray("Mem1") << "File List" << QByteArray();
  }
  void screenReadersHearTheNames() {
    QFETCH(QByteArray, control);
    QFETCH(QString, name);
    QFETCH(QByteArray, label);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* w = Control(form, control);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(w);
    QVERIFY(shown);
    QCOMPARE(shown->text(QAccessible::Name), name);
    if (label.isEmpty())
      return;
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(Control(form, label));
    const auto labelled = caption->relations(QAccessible::Labelled);
    QVERIFY(std::any_of(labelled.begin(), labelled.end(),
                        [w](const auto& relation) { return relation.first->object() == w; }));
  }

  // Each line of the directory list says what its image shows: the folders
  // above the current one are open, then the current one, then its
  // subfolders.
  void screenReadersHearWhatEachFolderIs() {
    fixture_->Dir("a");
    fixture_->Dir("a/b");
    fixture_->Dir("a/c");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.DirLis->SetDirectory("C:\\a");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.DirLis);
    QVERIFY(list);
    QStringList heard;
    for (int i = 0; i < list->childCount(); ++i) {
      QAccessibleInterface* line = list->child(i);
      heard << line->text(QAccessible::Name) + QStringLiteral(": ") +
                   line->text(QAccessible::Description);
    }
    QCOMPARE(heard, (QStringList{"C:\\: open folder", "a: current folder", "b: subfolder",
                                 "c: subfolder"}));
  }

  // The two panels are panels to a screen reader, not frames as the window is.
  void screenReadersSeePanels() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QWidget* panel : {static_cast<QWidget*>(form.Panel1), static_cast<QWidget*>(form.Panel2)})
      QCOMPARE(QAccessible::queryAccessibleInterface(panel)->role(), QAccessible::Pane);
  }

  // The window is a frame to a screen reader (Qt's Window role).
  void screenReadersSeeAFrame() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), form.windowTitle());
  }

  // A save shows the busy cursor while it runs (the seam answers in its place
  // and sees it), and none is left after it, whether it saved, was cancelled
  // or failed; an error is shown with the busy cursor gone.
  void busyCursorWhileASaveRuns_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("path");  // empty: cancelled
    QTest::addColumn<bool>("fails");
    QTest::newRow("tree saved") << QByteArray("ButSaveTree") << QByteArray("C:\\tree.txt") << false;
    QTest::newRow("list saved") << QByteArray("ButSaveMemo") << QByteArray("C:\\list.txt") << false;
    QTest::newRow("cancelled") << QByteArray("ButSaveTree") << QByteArray() << false;
    QTest::newRow("cannot create")
        << QByteArray("ButSaveMemo") << QByteArray("C:\\missing\\list.txt") << true;
  }
  void busyCursorWhileASaveRuns() {
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, path);
    QFETCH(bool, fails);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QList<int> asked;
    SetSaveDialogSeam([&](const TSaveDialog&) -> std::optional<SaveDialogAnswer> {
      asked << OverrideShape();
      if (path.isEmpty())
        return std::nullopt;
      return SaveDialogAnswer{path.toStdString(), 1};
    });
    QList<int> shown;
    SetMessageBoxSeam([&](const QString&, const QString&) { shown << OverrideShape(); });
    QTest::mouseClick(qobject_cast<QPushButton*>(Control(form, button)), Qt::LeftButton);
    QCOMPARE(asked, QList<int>{Qt::WaitCursor});
    QCOMPARE(shown, fails ? QList<int>{-1} : QList<int>());
    QCOMPARE(OverrideShape(), -1);
  }

  // Every handler (the listing too) runs through ConnectHandler: busy cursor
  // inside, none after, whatever way it ends.
  void busyCursorWhileAnyHandlerRuns_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("boxes");
    QTest::newRow("returns") << int(RecordingHandler::kReturns) << 0;
    QTest::newRow("fails") << int(RecordingHandler::kFails) << 1;
    QTest::newRow("aborts silently") << int(RecordingHandler::kAborts) << 0;
  }
  void busyCursorWhileAnyHandlerRuns() {
    QFETCH(int, outcome);
    QFETCH(int, boxes);
    QList<int> shown;
    SetMessageBoxSeam([&](const QString&, const QString&) { shown << OverrideShape(); });
    RecordingHandler handler;
    handler.outcome = RecordingHandler::Outcome(outcome);
    QPushButton button;
    ConnectHandler(&button, &QPushButton::clicked, &handler, &RecordingHandler::Run);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(handler.seen, QList<int>{Qt::WaitCursor});
    QCOMPARE(shown, QList<int>(boxes, -1));
    QCOMPARE(OverrideShape(), -1);
  }

  void treeNodeEditedInPlace() {
    fixture_->Dir("old");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QModelIndex root = form.Tree1->model()->index(0, 0, QModelIndex());
    const QModelIndex node = form.Tree1->model()->index(0, 0, root);
    form.Tree1->setFocus();
    form.Tree1->setCurrentIndex(node);
    QTest::keyClick(form.Tree1, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor != form.Tree1);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits an edit from its event queue
    const QByteArrayList texts = TreeNodeTexts(form);
    QCOMPARE(texts, (QByteArrayList{"C:\\", "renamed"}));
  }

  // Whole names at any depth: the tree scrolls sideways, Ctrl+End brings the
  // last row's text into sight, and only rows drawn or scrolled to are
  // measured: a long name far below widens nothing until it is reached.
  void treeScrollsSidewaysToEveryName_data() {
    QTest::addColumn<QStringList>("dirs");
    const auto chain = [](QString path, int levels) {
      QStringList dirs;
      for (int level = 1; level <= levels; ++level) {
        path += QStringLiteral("/level-%1-of-a-deep-tree").arg(level, 2, 10, QChar(u'0'));
        dirs << path;
      }
      return dirs;
    };
    QTest::newRow("25 levels") << QStringList{"top"} + chain("top", 24);
    QStringList many;
    for (int i = 0; i < 300; ++i)
      many << QStringLiteral("d%1").arg(i, 3, 10, QChar(u'0'));
    QTest::newRow("a deep row far below") << many + QStringList{"zz"} + chain("zz", 8);
  }
  void treeScrollsSidewaysToEveryName() {
    QFETCH(QStringList, dirs);
    for (const QString& dir : dirs)
      fixture_->Dir(dir.toStdString());
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    QScrollBar* across = form.Tree1->horizontalScrollBar();
    const bool deep = dirs.size() < 100;
    if (!deep)
      QCOMPARE(across->maximum(), 0);  // the long name has not been met yet
    form.Tree1->setFocus();
    QTest::keyClick(form.Tree1, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const QModelIndex last = form.Tree1->currentIndex();
    QCOMPARE(last.data().toString(), dirs.last().section(u'/', -1));
    QVERIFY(across->maximum() > 0);
    const QRect item = form.Tree1->visualRect(last);
    const int textWidth = form.Tree1->fontMetrics().horizontalAdvance(last.data().toString());
    QVERIFY2(item.left() >= 0 && item.left() + textWidth <= form.Tree1->viewport()->width(),
             qPrintable(QStringLiteral("text from %1 to %2 in %3")
                            .arg(item.left())
                            .arg(item.left() + textWidth)
                            .arg(form.Tree1->viewport()->width())));
    // Back to the top row, the view scrolls back to its start.
    QTest::keyClick(form.Tree1, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(across->value(), 0);
  }

  // The tree's column and its rows as screen readers meet them: the column
  // has the view's name, and each row says its level.
  void screenReadersHearTheTreeLevels() {
    fixture_->Dir("a");
    fixture_->Dir("a/b");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    QAbstractItemModel* model = form.Tree1->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Directory Tree"));
    QModelIndex row = model->index(0, 0);
    for (const char* level : {"Level 1", "Level 2", "Level 3"}) {
      QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), QString(level));
      row = model->index(0, 0, row);
    }
    for (QWidget* panel : {static_cast<QWidget*>(form.Panel1), static_cast<QWidget*>(form.Panel2)})
      QVERIFY(!QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name).isEmpty());
  }

  // The icon is drawn at every size a desktop asks for, each a folder (amber)
  // with the tree's white lines on it, filling most of its square.
  void iconDrawnAtEverySize_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
      QTest::addRow("%d", size) << size;
  }
  void iconDrawnAtEverySize() {
    QFETCH(int, size);
    QVERIFY(AppIcon().availableSizes().contains(QSize(size, size)));
    const QImage icon = AppIconImage(size);
    QCOMPARE(icon.size(), QSize(size, size));
    int opaque = 0;
    int white = 0;
    int amber = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QColor c = icon.pixelColor(x, y);
        if (c.alpha() < 200)
          continue;
        ++opaque;
        white += c.lightness() > 235;
        amber += c.hue() >= 25 && c.hue() <= 50 && c.saturation() > 120;
      }
    }
    const double area = double(size) * size;
    QVERIFY2(opaque > 0.5 * area && opaque < 0.95 * area, qPrintable(QString::number(opaque)));
    QVERIFY2(amber > 0.25 * area, qPrintable(QString::number(amber)));
    QVERIFY2(white > 0.04 * area, qPrintable(QString::number(white)));
  }

  // At 16 pixels the icon is drawn in whole pixels, not blurred: every pixel
  // wholly opaque or wholly clear, in a few colours, with the tree's line
  // down and its names in full colour.
  void iconCrispAtSixteen() {
    const QImage icon = AppIconImage(16);
    QSet<QRgb> colours;
    int lineDown = 0;  // the longest run of dark pixels down one column
    for (int x = 0; x < 16; ++x) {
      int run = 0;
      for (int y = 0; y < 16; ++y) {
        const QColor c = icon.pixelColor(x, y);
        QVERIFY2(c.alpha() == 0 || c.alpha() == 255, qPrintable(QString::number(c.alpha())));
        if (c.alpha() == 255)
          colours.insert(c.rgb());
        run =
            c.alpha() == 255 && c.lightness() < 80 && c.hue() >= 25 && c.hue() <= 50 ? run + 1 : 0;
        lineDown = qMax(lineDown, run);
      }
    }
    int names = 0;  // rows with four white pixels in a row or more
    for (int y = 0; y < 16; ++y) {
      int run = 0;
      int longest = 0;
      for (int x = 0; x < 16; ++x) {
        run = icon.pixelColor(x, y).lightness() == 255 ? run + 1 : 0;
        longest = qMax(longest, run);
      }
      names += longest >= 4;
    }
    QVERIFY2(colours.size() <= 10, qPrintable(QString::number(colours.size())));
    QVERIFY2(lineDown >= 4, qPrintable(QString::number(lineDown)));
    QCOMPARE(names, 3);
  }

  // A directory-list name that the list cuts (elided, or past its edge) shows
  // whole in a tooltip, broken into lines that keep it on the screen; a name
  // shown whole has none.
  void directoryListNameInTooltip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tip");
    QTest::newRow("long") << QStringLiteral("a-folder-") + QString(120, u'x') << true;
    QTest::newRow("255 bytes, wider than the screen") << QString(255, u'w') << true;
    QTest::newRow("255 bytes with spaces")
        << (QStringLiteral("a folder with a long name ").repeated(9) + QStringLiteral("end!"))
               .left(255)
        << true;
    QTest::newRow("short") << QStringLiteral("short") << false;
  }
  void directoryListNameInTooltip() {
    QFETCH(QString, name);
    QFETCH(bool, tip);
    fixture_->Dir(name.toStdString());
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QListWidgetItem*> found = form.DirLis->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    CheckToolTip(form.DirLis->viewport(), form.DirLis->visualItemRect(found[0]), name, tip);
  }

  // So does a tree node's text that the tree cuts, past the view's right edge.
  void treeNameInTooltip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tip");
    QTest::newRow("long") << QStringLiteral("a-folder-") + QString(120, u'x') << true;
    QTest::newRow("255 bytes, wider than the screen") << QString(255, u'w') << true;
    QTest::newRow("short") << QStringLiteral("short") << false;
  }
  void treeNameInTooltip() {
    QFETCH(QString, name);
    QFETCH(bool, tip);
    fixture_->Dir(name.toStdString());
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QModelIndex root = form.Tree1->model()->index(0, 0, QModelIndex());
    const QModelIndex node = form.Tree1->model()->index(0, 0, root);
    QCOMPARE(node.data().toString(), name);
    QRect place = form.Tree1->visualRect(node);
    place.setRight(qMin(place.right(), form.Tree1->viewport()->width() - 1));
    CheckToolTip(form.Tree1->viewport(), place, name, tip);
  }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
