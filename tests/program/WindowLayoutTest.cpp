// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user first sees it: every caption fits its control and no two
// controls overlap. Run offscreen, under X11 with QT_FONT_DPI=144 and with a
// dark style, so each font size, style and palette is checked the same way.
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "app/Form1.h"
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

// Contrast ratio of two colours (1 to 21) as the accessibility guidelines
// define it.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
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
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    qInfo("style %s, text height %d", qPrintable(form_->Rad1->style()->name()),
          form_->fontMetrics().height());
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
    QPoint p(at(outside.x(), picture.width()), at(outside.y(), picture.height()));
    const QColor panel = picture.pixelColor(p);
    double strongest = 0;
    for (int step = 0; step <= 4 * picture.devicePixelRatio(); ++step, p += inward)
      strongest = qMax(strongest, Contrast(panel, picture.pixelColor(p)));
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
  }
};

QTEST_MAIN(WindowLayoutTest)
#include "WindowLayoutTest.moc"
