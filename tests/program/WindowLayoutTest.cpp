// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user first sees it: every caption fits its control, no two
// controls overlap, and every text and mark can be read: text at 4.5:1, the
// edges, lines and focus marks at 3:1. Run offscreen in the default style,
// under X11 with QT_FONT_DPI=144, in Adwaita and Adwaita-Dark, at 96 and 144
// DPI, so each font size, scale, style and palette is checked the same way.
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "app/Form1.h"
#include "host/controls/LegiblePalette.h"
#include "tests/support/Fixture.h"

namespace {

// A control's own style option, as it paints itself with it.
template <typename Control, typename Option>
struct StyleOption : Control {
  static Option Of(const Control& control) {
    Option option;
    (control.*(&StyleOption::initStyleOption))(&option);
    return option;
  }
};

// The strongest contrast against the pixel at outside, stepping inward from
// it across an edge for up to four logical pixels: the edge's mark.
double StrongestAcross(const QImage& picture, QPoint outside, QPoint inward) {
  const QColor background = picture.pixelColor(outside);
  double strongest = 0;
  for (int step = 0; step <= 4 * picture.devicePixelRatio(); ++step, outside += inward) {
    if (picture.rect().contains(outside))
      strongest = qMax(strongest, ContrastRatio(background, picture.pixelColor(outside)));
  }
  return strongest;
}

// The pixels of two pictures of the same place that differ by 3:1 or more.
int MarkedPixels(const QImage& before, const QImage& after) {
  int marked = 0;
  for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
    for (int x = 0; x < qMin(before.width(), after.width()); ++x)
      marked += ContrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3;
  }
  return marked;
}

// What the tree's style draws of element with option, on a picture of the
// option's size at the tree's pixel ratio, filled with fill first.
QImage TreePrimitive(const TTreeView* tree, QStyle::PrimitiveElement element,
                     const QStyleOption& option, const QColor& fill) {
  const qreal ratio = tree->devicePixelRatioF();
  QImage picture((QSizeF(option.rect.size()) * ratio).toSize(), QImage::Format_RGB32);
  picture.setDevicePixelRatio(ratio);
  picture.fill(fill);
  {
    QPainter painter(&picture);
    tree->style()->drawPrimitive(element, &option, &painter, tree);
  }
  return picture;
}

QWidget* Control(TForm1& form, const QString& path) {
  // "Rad2/3" is item 3 of the radio group Rad2.
  const QStringList parts = path.split(u'/');
  auto* w = form.findChild<QWidget*>(parts[0]);
  if (w && parts.size() == 2)
    w = w->findChildren<QRadioButton*>().value(parts[1].toInt());
  if (!w)
    qFatal("no control %s", qPrintable(path));
  return w;
}

}  // namespace

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Fixture> fixture_;
  std::unique_ptr<TForm1> form_;

 private slots:
  void initTestCase() {
    fixture_ = std::make_unique<Fixture>();
    fixture_->Dir("Music");
    fixture_->Dir("Music/Bach");
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTest::mouseClick(form_->ButDurchsuchen, Qt::LeftButton);
    QCoreApplication::processEvents();
    qInfo("style %s, text height %d, pixel ratio %.2f", qPrintable(form_->Rad1->style()->name()),
          form_->fontMetrics().height(), form_->devicePixelRatioF());
  }
  void cleanupTestCase() {
    form_.reset();
    fixture_.reset();
  }

  void captionFitsItsControl_data() {
    QTest::addColumn<QString>("control");
    for (const char* name : {"Label2", "Label3", "Rad2", "Rad1", "ButDurchsuchen", "ButSaveTree",
                             "ButSaveMemo", "ChkPrefix"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
    for (int i = 0; i < 6; ++i)
      QTest::addRow("Rad2 item %d", i) << QStringLiteral("Rad2/%1").arg(i);
    for (int i = 0; i < 2; ++i)
      QTest::addRow("Rad1 item %d", i) << QStringLiteral("Rad1/%1").arg(i);
  }
  void captionFitsItsControl() {
    QFETCH(QString, control);
    QWidget* w = Control(*form_, control);
    const QFontMetrics metrics = w->fontMetrics();
    QStyle* style = w->style();
    QRect room;  // where the caption is drawn
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      room = label->contentsRect();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      text = group->title();
      const auto option = StyleOption<QGroupBox, QStyleOptionGroupBox>::Of(*group);
      room = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      text = button->text();
      const auto option = StyleOption<QPushButton, QStyleOptionButton>::Of(*button);
      room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      text = radio->text();
      const auto option = StyleOption<QRadioButton, QStyleOptionButton>::Of(*radio);
      room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
      const QRect indicator =
          style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
      QVERIFY2(radio->rect().contains(indicator), "the circle fits its row");
      QVERIFY(!indicator.intersects(room));
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      text = box->text();
      const auto option = StyleOption<QCheckBox, QStyleOptionButton>::Of(*box);
      room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
      QVERIFY2(box->rect().contains(indicator), "the box fits the control");
      QVERIFY(!indicator.intersects(room));
    }
    QVERIFY(!text.isEmpty());
    QVERIFY2(w->rect().contains(room), "the caption's room lies inside the control");
    QVERIFY2(metrics.horizontalAdvance(text) <= room.width(),
             qPrintable(QStringLiteral("\"%1\" is %2 pixels wide, its room %3")
                            .arg(text)
                            .arg(metrics.horizontalAdvance(text))
                            .arg(room.width())));
  }

  void siblingsDoNotOverlap_data() {
    QTest::addColumn<QString>("parent");
    QTest::newRow("right panel") << "Panel1";
    QTest::newRow("Drive:") << "Rad2";
    QTest::newRow("List To Window:") << "Rad1";
  }
  void siblingsDoNotOverlap() {
    QFETCH(QString, parent);
    QWidget* p = Control(*form_, parent);
    QList<QPair<QString, QRect>> places;
    for (QWidget* child : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible())
        places.append(
            {child->objectName() + u' ' + child->property("text").toString(), child->geometry()});
    }
    if (auto* group = qobject_cast<QGroupBox*>(p)) {
      const auto option = StyleOption<QGroupBox, QStyleOptionGroupBox>::Of(*group);
      places.append({QStringLiteral("caption"),
                     group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                    QStyle::SC_GroupBoxLabel, group)});
    }
    QVERIFY(places.size() > 2);
    for (int i = 0; i < places.size(); ++i) {
      QVERIFY2(p->rect().contains(places[i].second), qPrintable(places[i].first));
      for (int j = i + 1; j < places.size(); ++j) {
        QVERIFY2(!places[i].second.intersects(places[j].second),
                 qPrintable(places[i].first + QStringLiteral(" overlaps ") + places[j].first));
      }
    }
  }

  // The prefix box's border stands out from the panel as much as the
  // accessibility guidelines ask of a control's edge (3:1), on its left and
  // right side and on top: the strongest pixel across each edge counts.
  void prefixBoxBorderStandsOut_data() {
    QTest::addColumn<QPoint>("outside");  // in logical pixels, 2 outside the box
    QTest::addColumn<QPoint>("inward");   // one pixel step into the box
    QTest::newRow("left") << QPoint(0, -2) << QPoint(1, 0);
    QTest::newRow("right") << QPoint(-1, -2) << QPoint(-1, 0);
    QTest::newRow("top") << QPoint(-2, 0) << QPoint(0, 1);
  }
  void prefixBoxBorderStandsOut() {
    QFETCH(QPoint, outside);
    QFETCH(QPoint, inward);
    const QRect box = form_->EdiPrefix->geometry().adjusted(-2, -2, 2, 2);
    const QImage picture = form_->Panel1->grab(box).toImage();
    // -1 is the far edge, -2 the middle; the picture may be at a higher pixel ratio.
    const auto at = [&](int v, int size) { return v == -1 ? size - 1 : v == -2 ? size / 2 : v; };
    const QPoint p(at(outside.x(), picture.width()), at(outside.y(), picture.height()));
    const double strongest = StrongestAcross(picture, p, inward);
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
  }

  // So does the edge of the unchecked box of "Add Prefix To All Items", on
  // all four sides.
  void checkBoxEdgeStandsOut_data() {
    QTest::addColumn<QPoint>("outside");  // -1: the far edge, -2: the middle
    QTest::addColumn<QPoint>("inward");
    QTest::newRow("left") << QPoint(0, -2) << QPoint(1, 0);
    QTest::newRow("right") << QPoint(-1, -2) << QPoint(-1, 0);
    QTest::newRow("top") << QPoint(-2, 0) << QPoint(0, 1);
    QTest::newRow("bottom") << QPoint(-2, -1) << QPoint(0, -1);
  }
  void checkBoxEdgeStandsOut() {
    QFETCH(QPoint, outside);
    QFETCH(QPoint, inward);
    TCheckBox* box = form_->ChkPrefix;
    QVERIFY(!box->isChecked());
    const auto option = StyleOption<QCheckBox, QStyleOptionButton>::Of(*box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage picture =
        form_->Panel1->grab(indicator.translated(box->pos()).adjusted(-2, -2, 2, 2)).toImage();
    const auto at = [&](int v, int size) { return v == -1 ? size - 1 : v == -2 ? size / 2 : v; };
    const QPoint p(at(outside.x(), picture.width()), at(outside.y(), picture.height()));
    const double strongest = StrongestAcross(picture, p, inward);
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
  }

  // The control with the keyboard focus is marked plainly: focus changes a
  // line's worth of its pixels at least, each by 3:1 or more (the accessibility
  // guidelines' measure for a focus indicator), around the caption or inside
  // the button.
  void focusIsMarked_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"ButDurchsuchen", "ButSaveTree", "ButSaveMemo", "ChkPrefix", "Rad2/1", "Rad1/0"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }
  void focusIsMarked() {
    QFETCH(QString, control);
    QWidget* w = Control(*form_, control);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->DirLis->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return !w->hasFocus(); }));
    const QImage before = w->grab().toImage();
    form_->setAttribute(Qt::WA_KeyboardFocusChange);  // as Tab sets it
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitFor([&] { return w->hasFocus(); }));
    const QImage after = w->grab().toImage();
    form_->DirLis->setFocus();
    const int marked = MarkedPixels(before, after);
    const int line = 2 * after.height();
    qInfo("%d pixels marked, %d wanted", marked, line);
    QVERIFY2(marked >= line, qPrintable(QString::number(marked)));
  }

  // Each radio item's circle is the style's whole drawing, not a dot, its
  // edge stands out from the panel (3:1), and it lies two pixels at least from
  // its neighbour's.
  void radioIndicatorsWholeAndApart_data() {
    QTest::addColumn<QString>("control");
    for (int i = 0; i < 6; ++i)
      QTest::addRow("Rad2 item %d", i) << QStringLiteral("Rad2/%1").arg(i);
    for (int i = 0; i < 2; ++i)
      QTest::addRow("Rad1 item %d", i) << QStringLiteral("Rad1/%1").arg(i);
  }
  void radioIndicatorsWholeAndApart() {
    QFETCH(QString, control);
    auto* radio = static_cast<QRadioButton*>(Control(*form_, control));
    const auto option = StyleOption<QRadioButton, QStyleOptionButton>::Of(*radio);
    const QRect indicator =
        radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QVERIFY2(indicator.top() >= 1 && indicator.bottom() <= radio->height() - 2,
             "a pixel free above and below");
    const QImage picture = radio->grab(indicator).toImage();
    const QColor background = radio->grab().toImage().pixelColor(0, 0);
    int top = picture.height();
    int bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (ContrastRatio(picture.pixelColor(x, y), background) >= 3) {
          top = qMin(top, y);
          bottom = qMax(bottom, y);
        }
      }
    }
    const double drawn = double(bottom - top + 1) / picture.height();
    QVERIFY2(drawn >= 0.7,
             qPrintable(QStringLiteral("the circle fills %1 of its room").arg(drawn)));
  }

  // Text against its background at least 4.5:1, with the window active or
  // not: the views, the edit, the captions and the buttons, and the selected
  // line.
  void textContrast_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    const auto add = [](const char* control, QPalette::ColorRole text,
                        QPalette::ColorRole background) {
      QTest::addRow("%s %d on %d", control, int(text), int(background))
          << QString::fromLatin1(control) << int(text) << int(background);
    };
    for (const char* view : {"DirLis", "Tree1", "Mem1", "EdiPrefix"}) {
      add(view, QPalette::Text, QPalette::Base);
      add(view, QPalette::HighlightedText, QPalette::Highlight);
    }
    for (const char* caption : {"Label2", "Label3", "Rad2/0", "Rad1/0", "ChkPrefix"})
      add(caption, QPalette::WindowText, QPalette::Window);
    add("ButDurchsuchen", QPalette::ButtonText, QPalette::Button);
  }
  void textContrast() {
    QFETCH(QString, control);
    QFETCH(int, text);
    QFETCH(int, background);
    const QPalette palette = Control(*form_, control)->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      const QColor fore = palette.color(group, QPalette::ColorRole(text));
      const QColor back = palette.color(group, QPalette::ColorRole(background));
      const double ratio = ContrastRatio(fore, back);
      qInfo("%s %s: %s on %s, %.1f:1", group == QPalette::Active ? "active" : "inactive",
            qPrintable(control), qPrintable(fore.name()), qPrintable(back.name()), ratio);
      QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }
  }

  // The list's line with the keyboard focus is framed plainly: 3:1 at least
  // against the line's fill, at the middle of its top edge.
  void directoryListFocusIsMarked() {
    TDirectoryListBox* list = form_->DirLis;
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    list->setFocus();
    QVERIFY(QTest::qWaitFor([list] { return list->hasFocus(); }));
    const QRect line = list->visualRect(list->currentIndex());
    const QImage picture = list->viewport()->grab(line).toImage();
    const int x = picture.width() / 2;
    const QColor fill = picture.pixelColor(x, picture.height() / 2 - 2);
    const QColor edge = picture.pixelColor(x, 0);
    const double ratio = ContrastRatio(edge, fill);
    qInfo("focus frame %s on %s, %.1f:1", qPrintable(edge.name()), qPrintable(fill.name()), ratio);
    QVERIFY2(ratio >= 3, qPrintable(QString::number(ratio)));
    form_->ButDurchsuchen->setFocus();
  }

  // The tree's expand boxes come out alike at any scale: square, an odd
  // number of device pixels a side, the sign in the middle, and the edge
  // standing out from the view (3:1).
  void treeExpandBoxesEven_data() {
    QTest::addColumn<bool>("open");
    QTest::newRow("open") << true;
    QTest::newRow("closed") << false;
  }
  void treeExpandBoxesEven() {
    QFETCH(bool, open);
    TTreeView* tree = form_->Tree1;
    QStyleOption option;
    option.initFrom(tree);
    option.rect = QRect(0, 0, tree->indentation(), tree->sizeHintForRow(0));
    option.state |= QStyle::State_Children | (open ? QStyle::State_Open : QStyle::State_None);
    const QColor base = option.palette.color(QPalette::Base);
    const QImage picture = TreePrimitive(tree, QStyle::PE_IndicatorBranch, option, base);
    // The box: the pixels in rows and columns with three or more that stand
    // out from the view (a connecting line, one pixel wide, has fewer).
    const auto standsOut = [&](int x, int y) {
      return ContrastRatio(picture.pixelColor(x, y), base) >= 3;
    };
    QList<int> rows(picture.height());
    QList<int> columns(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        rows[y] += standsOut(x, y);
        columns[x] += standsOut(x, y);
      }
    }
    QRect box;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (rows[y] >= 3 && columns[x] >= 3 && standsOut(x, y))
          box |= QRect(x, y, 1, 1);
      }
    }
    QVERIFY(!box.isEmpty());
    QCOMPARE(box.width(), box.height());
    QVERIFY2(box.width() % 2 == 1, qPrintable(QString::number(box.width())));
    const QPoint middle = box.center();
    const QColor text = option.palette.color(QPalette::Text);
    const auto isSign = [&](int x, int y) {
      return ContrastRatio(picture.pixelColor(x, y), text) < 1.5;
    };
    QVERIFY(isSign(middle.x(), middle.y()));
    for (int d = 1; d < box.width() / 2 - 1; ++d) {
      QCOMPARE(isSign(middle.x() - d, middle.y()), isSign(middle.x() + d, middle.y()));
      QCOMPARE(isSign(middle.x(), middle.y() - d), isSign(middle.x(), middle.y() + d));
    }
    QCOMPARE(isSign(middle.x(), middle.y() - 2), !open);  // a plus has its upright
  }

  // The tree's connecting lines stand out from the view (3:1), dotted as the
  // platform draws them: the line down through a row and its arm to the
  // right, each with at least 40 % of its pixels at 3:1 or more.
  void treeLinesStandOut() {
    TTreeView* tree = form_->Tree1;
    QStyleOption option;
    option.initFrom(tree);
    option.rect = QRect(0, 0, tree->indentation(), tree->sizeHintForRow(0));
    option.state |= QStyle::State_Item | QStyle::State_Sibling;
    const QColor base = option.palette.color(QPalette::Base);
    const QImage picture = TreePrimitive(tree, QStyle::PE_IndicatorBranch, option, base);
    const auto standsOut = [&](int x, int y) {
      return ContrastRatio(picture.pixelColor(x, y), base) >= 3;
    };
    int down = 0;  // the most in any column: the line down
    for (int x = 0; x < picture.width(); ++x) {
      int column = 0;
      for (int y = 0; y < picture.height(); ++y)
        column += standsOut(x, y);
      down = qMax(down, column);
    }
    int arm = 0;  // the most in any row, right of the middle: the arm
    for (int y = 0; y < picture.height(); ++y) {
      int row = 0;
      for (int x = picture.width() / 2 + 2; x < picture.width(); ++x)
        row += standsOut(x, y);
      arm = qMax(arm, row);
    }
    qInfo("line down %d of %d pixels, arm %d of %d", down, picture.height(), arm,
          picture.width() / 2 - 2);
    QVERIFY2(down >= 0.4 * picture.height(), qPrintable(QString::number(down)));
    QVERIFY2(arm >= 0.4 * (picture.width() / 2 - 2), qPrintable(QString::number(arm)));
  }

  // The tree's current row with the keyboard focus is framed plainly: 3:1 on
  // the row's fill, selected or not.
  void treeFocusIsMarked_data() {
    QTest::addColumn<bool>("selected");
    QTest::newRow("selected") << true;
    QTest::newRow("not selected") << false;
  }
  void treeFocusIsMarked() {
    QFETCH(bool, selected);
    TTreeView* tree = form_->Tree1;
    QStyleOptionFocusRect option;
    option.initFrom(tree);
    option.rect = QRect(0, 0, 60, tree->sizeHintForRow(0));
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange |
                    QStyle::State_Item | QStyle::State_Active;
    if (selected)
      option.state |= QStyle::State_Selected;
    const QColor fill = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    option.backgroundColor =
        option.palette.color(selected ? QPalette::Highlight : QPalette::Window);
    const QImage picture = TreePrimitive(tree, QStyle::PE_FrameFocusRect, option, fill);
    int marked = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x)
        marked += ContrastRatio(picture.pixelColor(x, y), fill) >= 3;
    }
    qInfo("%d pixels marked", marked);
    QVERIFY2(marked >= picture.width(), qPrintable(QString::number(marked)));
  }
};

QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
