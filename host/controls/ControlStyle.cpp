// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/ControlStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QWidget>

#include "host/controls/LegiblePalette.h"

// Draws check boxes, radio buttons, line-edit frames and focus marks over what QProxyStyle paints,
// and forwards the rest to it. The indicator size is capped by the control's height in
// pixelMetric, and subElementRect lays out indicator and caption from that capped size. When
// painting, DrawIndicator compares the rectangle it is given with the uncapped size to choose
// between direct and scaled drawing. Calls qualified with QProxyStyle bypass the overrides here,
// while unqualified ones go through them; swapping the two changes sizes or causes recursion.
ControlStyle::ControlStyle(QObject* parent) {
  // QProxyStyle's constructors take a base style, not an owner, so the parent is set here; a
  // non-null parent deletes the style along with itself.
  setParent(parent);
}

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  const int size = QProxyStyle::pixelMetric(metric, option, widget);
  switch (metric) {
    // Widths are capped by the widget's height too, which keeps a square indicator square. With a
    // base size of 16, a widget 14 high gives 12 and one 40 high gives 16; a height of 0 or 1
    // gives 0, not a negative size.
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      // Two pixels less than the control, so stacked items stay apart.
      return widget ? qMax(0, qMin(size, widget->height() - 2)) : size;
    default:
      return size;
  }
}

QRect ControlStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
  bool indicator = false;
  bool radio = false;
  // Four elements reduce to two flags: the indicator cases set their own flag, then fall through
  // to share the choice of radio or check box.
  switch (element) {
    case SE_RadioButtonIndicator:
      indicator = true;
      [[fallthrough]];
    case SE_RadioButtonContents:
      radio = true;
      break;
    case SE_CheckBoxIndicator:
      indicator = true;
      [[fallthrough]];
    case SE_CheckBoxContents:
      break;
    default:
      return QProxyStyle::subElementRect(element, option, widget);
  }
  // Asks this class's own metric, so the layout follows the capped size.
  const int size =
      pixelMetric(radio ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, option, widget);
  const int spacing =
      pixelMetric(radio ? PM_RadioButtonLabelSpacing : PM_CheckBoxLabelSpacing, option, widget);
  const QRect& r = option->rect;
  // For a size of 13 and a spacing of 6 in a rectangle 20 high, the indicator sits 3 pixels down
  // and the caption starts 19 pixels in.
  const QRect place = indicator ? QRect(r.x(), r.y() + (r.height() - size) / 2, size, size)
                                : r.adjusted(size + spacing, 0, 0, 0);
  // Mirrors the place within the control for right-to-left layouts.
  return visualRect(option->direction, r, place);
}

namespace {

// The edge of a control on the window: 3:1 against it at least, or as much
// as ratio asks.
QColor EdgeColor(const QPalette& palette, double ratio = 3) {
  return MarkColor(palette.color(QPalette::WindowText), palette.color(QPalette::Window), ratio);
}

}  // namespace

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorRadioButton || element == PE_IndicatorCheckBox) {
    DrawIndicator(element, *option, *painter, widget);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  // The cast gives null for another kind of option, so frame is tested before lineWidth is read. A
  // line edit without a frame gets no edge.
  if (element != PE_PanelLineEdit || !frame || frame->lineWidth <= 0)
    return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(EdgeColor(option->palette));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel pen outlines one pixel more than the rectangle's width and height, so both shrink
  // by one to stay inside.
  painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

// Styles draw a smaller indicator with their margins kept, down to a dot; it is
// drawn at the style's own size instead and scaled down whole. Its edge, a
// radio circle or a check box's square, faint in some styles and fainter
// scaled down, is drawn over in the edge colour.
void ControlStyle::DrawIndicator(PrimitiveElement element, const QStyleOption& option,
                                 QPainter& painter, const QWidget* widget) const {
  const bool radio = element == PE_IndicatorRadioButton;
  // The base style's size, without the cap: the capped one would hide that the target is too
  // small.
  const int natural = QProxyStyle::pixelMetric(
      radio ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, &option, widget);
  const QRect target = option.rect;
  if (target.width() >= natural && target.height() >= natural)
    QProxyStyle::drawPrimitive(element, &option, &painter, widget);
  else
    DrawScaledDown(element, option, painter, widget, natural);
  const int side = qMin(target.width(), target.height());
  const QRectF square(target.x() + (target.width() - side) / 2.0,
                      target.y() + (target.height() - side) / 2.0, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, radio);
  // A smoothed circle's rim is paler than its pen: the pen is darker for it.
  painter.setPen(QPen(EdgeColor(option.palette, radio ? 4.5 : 3), radio ? 1 : 0));
  // No fill, so the mark already drawn inside the edge stays visible.
  painter.setBrush(Qt::NoBrush);
  if (radio)
    painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
  else
    painter.drawRect(square.toRect().adjusted(0, 0, -1, -1));
  painter.restore();
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  const bool marked =
      element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton;
  // The null test comes first, as option is read only after it.
  if (!button || !marked || !(option->state & State_HasFocus)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  // The option is const, so a copy loses the focus flag; the base style then sees an unfocused
  // control and adds no focus mark beside the one drawn below.
  QStyleOptionButton unfocused = *button;
  unfocused.state &= ~State_HasFocus;
  QProxyStyle::drawControl(element, &unfocused, painter, widget);
  DrawFocusMark(element, *button, *painter, widget);
}

// One device pixel wide, in the colour of the caption, which stands out 4.5:1
// from the control's face (LegiblePalette).
void ControlStyle::DrawFocusMark(ControlElement element, const QStyleOptionButton& option,
                                 QPainter& painter, const QWidget* widget) const {
  const QRect r = option.rect;
  QRect frame;
  QColor color;
  if (element == CE_PushButton) {
    constexpr int kInset = 3;  // inside the button's edge, as the platform draws it
    frame = r.adjusted(kInset, kInset, -kInset, -kInset);
    color = option.palette.color(QPalette::ButtonText);
  } else {
    const QRect contents = subElementRect(
        element == CE_CheckBox ? SE_CheckBoxContents : SE_RadioButtonContents, &option, widget);
    // Measured with mnemonics interpreted, so an ampersand marking a shortcut adds no width.
    const int caption =
        option.fontMetrics.boundingRect(contents, Qt::TextShowMnemonic, option.text).width();
    // With contents starting at 19 and a caption 50 wide, the frame covers columns 18 to 70; the
    // intersection trims it to the control when the caption is too long.
    frame = QRect(contents.left() - 1, r.top(), caption + 3, r.height()) & r;
    color = option.palette.color(QPalette::WindowText);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(color, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.restore();
}

void ControlStyle::DrawScaledDown(PrimitiveElement element, const QStyleOption& option,
                                  QPainter& painter, const QWidget* widget, int natural) const {
  const QRect target = option.rect;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  // Sized in device pixels: a natural size of 16 at ratio 2 makes 32 by 32 pixels, still painted
  // in 16 by 16 coordinates.
  QPixmap full(QSize(natural, natural) * ratio);
  full.setDevicePixelRatio(ratio);
  // A new pixmap's pixels are undefined; clearing them lets the background show around the
  // indicator.
  full.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the pixmap is drawn from.
    QPainter p(&full);
    QStyleOption whole = option;
    whole.rect = QRect(0, 0, natural, natural);
    QProxyStyle::drawPrimitive(element, &whole, &p, widget);
  }
  const int side = qMin(target.width(), target.height());
  // The shorter side decides, so a circle is not stretched: a target of 12 by 15 gives a square of
  // 12, one pixel down.
  const QRect square(target.x() + (target.width() - side) / 2,
                     target.y() + (target.height() - side) / 2, side, side);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(square, full);
  painter.restore();
}
