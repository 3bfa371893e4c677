// The main window: its definition, the layout on resize, stacking and focus,
// and the behaviour of the controls that the program relies on.
#include <QRadioButton>
#include <QtTest>

#include "Fixture.h"
#include "app/Form1.h"

namespace {

// Makes a new TForm1 in each test, shows it where focus or layout matters, and compares its
// controls with fixed design values or with the layout rule in CheckLayout(). Real key and mouse
// events drive the parts about focus, radio buttons and editing. fixture_ supplies the directory
// tree the form lists and is renewed around every test and data row. Controls are looked up by
// object name, and an unknown name ends the run through qFatal(), so callers get no null pointer.
QWidget* Control(TForm1& form, const char* name) {
  auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
  if (!w)
    qFatal("no control %s", name);
  return w;
}

// Panel1 keeps its width at the right edge, Panel2 takes the rest, and both views fill Panel2 up
// to an equal margin on opposite sides. With Panel1 379 wide, views at (16, 16) and a form of 1100
// x 800, Panel2 is 721 x 800 and each view 689 x 768.
void CheckLayout(TForm1& form) {
  const int w = form.width();
  const int h = form.height();
  const int panel = form.Panel1->width();
  QCOMPARE(form.Panel1->geometry(), QRect(w - panel, 0, panel, h));
  // A form narrower than Panel1 leaves Panel2 no width: at 120 against 379, Panel1 starts at x =
  // -259 and Panel2 is 0 wide, not negative.
  QCOMPARE(form.Panel2->geometry(), QRect(0, 0, qMax(0, w - panel), h));
  for (QWidget* view : {static_cast<QWidget*>(form.Mem1), static_cast<QWidget*>(form.Tree1)}) {
    // The margin is read from the view's own position, so the check also holds when the controls
    // are scaled.
    const QPoint margin = view->pos();
    QCOMPARE(view->geometry(),
             QRect(margin, QSize(qMax(0, form.Panel2->width() - 2 * margin.x()),
                                 qMax(0, form.Panel2->height() - 2 * margin.y()))));
  }
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Fixture> fixture_;

 private slots:
  // Qt Test calls this before each test and again before each data row, so a directory made by one
  // test is not seen by the next.
  void init() { fixture_ = std::make_unique<Fixture>(); }
  void cleanup() { fixture_.reset(); }

  // Each place is relative to the named parent and holds for a text height of 13 pixels, at which
  // the controls are not scaled.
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
    // A parent with an empty object name is taken to be the form itself, which the rows call
    // TForm1.
    QCOMPARE(control->parentWidget()->objectName().isEmpty()
                 ? QByteArray("TForm1")
                 : control->parentWidget()->objectName().toLatin1(),
             parent);
    if (auto* label = qobject_cast<QLabel*>(control)) {
      // Labels size themselves to their caption.
      QCOMPARE(control->pos(), place.topLeft());
      QCOMPARE(control->height(), place.height());
      // The width depends on the installed font, so it is measured from the text and the row's
      // width is not compared.
      QCOMPARE(control->width(), control->fontMetrics().horizontalAdvance(label->text()));
    } else {
      QCOMPARE(control->geometry(), place);
    }
    // Buttons, groups and labels replace this with their real text. Other controls, such as DirLis
    // and EdiPrefix, have no caption and keep the row's own value.
    QString shown = caption;
    if (auto* b = qobject_cast<QAbstractButton*>(control))
      shown = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(control))
      shown = g->title();
    if (auto* l = qobject_cast<QLabel*>(control))
      shown = l->text();
    // For Label1 only the parent and the place are checked, not the text.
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

    // The tab order, starting with DirLis, which has the focus when the window opens.
    QWidget* expected[] = {form.DirLis,      form.Rad2,        form.Rad1,      form.ButDurchsuchen,
                           form.ButSaveTree, form.ButSaveMemo, form.EdiPrefix, form.ChkPrefix,
                           form.Tree1,       form.Mem1};
    for (QWidget* w : expected) {
      // Read anew in each pass, because the Tab at the end of the pass before has moved it. The
      // key goes to the widget that really has the focus, which inside a group is one of its
      // items.
      QWidget* focus = QApplication::focusWidget();
      QVERIFY2(focus == w || w->isAncestorOf(focus),
               qPrintable(w->objectName()));  // a group focuses its item
      QTest::keyClick(focus, Qt::Key_Tab);
    }
  }

  // With a text height other than 13 pixels (run with QT_FONT_DPI=144 too)
  // the controls scale by height / 13 and the window keeps its size.
  void controlsScaleWithTheTextHeight() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int height = QFontMetrics(form.font()).height();
    // Multiplies before dividing, as whole numbers would otherwise lose the fraction: at a height
    // of 16, 379 becomes 6064 / 13 = 466, while 16 / 13 taken first would leave it at 379.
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
    // Narrower than Panel1 and lower than the two margins of a view together, so the lower bound
    // of 0 in CheckLayout() comes into play.
    QTest::newRow("very small") << QSize(120, 40);
    QTest::newRow("back to the defined size") << QSize(723, 532);
  }
  void layoutFollowsTheSize() {
    QFETCH(QSize, size);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    CheckLayout(form);  // the first layout ran before the first paint
    // Relative to Panel1, so it must stay the same even though the panel itself moves with the
    // right edge.
    const QRect dirLis = form.DirLis->geometry();
    form.resize(size);
    // Shows that no minimum size holds the form back, even at 120 x 40.
    QCOMPARE(form.size(), size);
    CheckLayout(form);
    QCOMPARE(form.DirLis->geometry(), dirLis);  // controls keep their places in Panel1
  }

  void bringingAViewToTheFrontChangesNothingElse() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* focus = QApplication::focusWidget();
    const QRect memo = form.Mem1->geometry();
    form.Tree1->BringToFront();
    // childAt() returns the innermost widget, here the viewport of the scrolling view, so the view
    // is its parent.
    QCOMPARE(form.Panel2->childAt(memo.center())->parentWidget(), form.Tree1);
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(form.Mem1->geometry(), memo);
    QVERIFY(form.Mem1->isVisible());
  }

  // The click handler runs when the user picks another item, never for the
  // selected one or a selection made by the program; arrows move among items.
  void radioGroupClicks() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Counts the group's own signal, not those of its buttons, as this is the one that must tell
    // the user's choice from the program's.
    QSignalSpy clicks(form.Rad1, &TRadioGroup::Click);
    const auto items = form.Rad1->findChildren<QRadioButton*>();
    QCOMPARE(items.size(), 2);
    // Item 0 is selected from the start, so clicking it changes nothing and must not count.
    QTest::mouseClick(items[0], Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(items[1], Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(form.Rad1->ItemIndex(), 1);
    // Also puts the selection back, so that the Down key below has another item to move to.
    form.Rad1->SetItemIndex(0);
    QCOMPARE(clicks.count(), 1);
    items[0]->setFocus();
    QTest::keyClick(items[0], Qt::Key_Down);
    QCOMPARE(form.Rad1->ItemIndex(), 1);
    // The mouse click on the second item and the arrow key make two; SetItemIndex() between them
    // added none.
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(items[0]->height(), items[1]->height());
  }

  void treeNodeEditedInPlace() {
    fixture_->Dir("old");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    // The root node is the only top-level row, and "old", the only directory in the fixture, is
    // its first child.
    const QModelIndex root = form.Tree1->model()->index(0, 0, QModelIndex());
    const QModelIndex node = form.Tree1->model()->index(0, 0, root);
    form.Tree1->setFocus();
    // F2 edits the current node, so it must be set before the key is sent.
    form.Tree1->setCurrentIndex(node);
    QTest::keyClick(form.Tree1, Qt::Key_F2);
    // The editor is a widget of its own that takes the focus from the tree; the keys below have to
    // go to it.
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor != form.Tree1);
    // Selects the old name, so that typing replaces it instead of adding to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view commits an edit from its event queue
    QByteArrayList texts;
    // Reads through Items, the same way the save command does, so the edit must have reached the
    // nodes and not just the screen. The root must be unchanged.
    form.Tree1->Items.ForEachInPreOrder(
        [&](TTreeNode n, int) { texts << QByteArray::fromStdString(n.Text()); });
    QCOMPARE(texts, (QByteArrayList{"C:\\", "renamed"}));
  }
};

// Supplies a main() that makes the QApplication and runs the class. The moc file is included after
// it because a class with Q_OBJECT defined in a .cpp needs its generated code compiled in the same
// place.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
