// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/ControlStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFrame>
#include <QWidget>

ControlStyle::ControlStyle(QObject* parent) {
  // The base constructor takes a style to wrap, not a parent, so the parent is set here; it then
  // owns this style.
  setParent(parent);
}

// Caps the indicator sizes by the widget's height, widths included, so that an indicator does not
// grow wider than it is high. A 13-pixel indicator in a 12-pixel control becomes 10, and a control
// under 2 pixels high gives 0. Without a widget the style's own size stands.
int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  const int size = QProxyStyle::pixelMetric(metric, option, widget);
  switch (metric) {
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

// Places the indicator at the left edge, centred vertically, and the label in the rest of the
// width. It asks this class's pixelMetric, so the label follows a reduced indicator. With size 13
// and spacing 6 in a 100 by 20 rectangle, the indicator sits at y 3 and the label starts at x 19.
QRect ControlStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
  bool indicator = false;
  bool radio = false;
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
  const int size =
      pixelMetric(radio ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, option, widget);
  const int spacing =
      pixelMetric(radio ? PM_RadioButtonLabelSpacing : PM_CheckBoxLabelSpacing, option, widget);
  const QRect& r = option->rect;
  const QRect place = indicator ? QRect(r.x(), r.y() + (r.height() - size) / 2, size, size)
                                : r.adjusted(size + spacing, 0, 0, 0);
  // The places above are worked out for left-to-right text; this mirrors them within r for
  // right-to-left layouts.
  return visualRect(option->direction, r, place);
}

namespace {

// Half-way between the background and the text: about 4:1 against the
// background in light and dark palettes alike.
QColor EdgeColor(const QPalette& palette) {
  const QColor background = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // Averages each channel: a white background with black text gives 127 for all three.
  return QColor((background.red() + text.red()) / 2, (background.green() + text.green()) / 2,
                (background.blue() + text.blue()) / 2);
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
  // Only a line edit that has a frame gets the extra edge; one with line width 0 stays without.
  if (element != PE_PanelLineEdit || !frame || frame->lineWidth <= 0)
    return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(EdgeColor(option->palette));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than the rectangle's width and height, so both are
  // reduced to keep the right and bottom edges inside.
  painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

// Styles draw a smaller indicator with their margins kept, down to a dot; it is
// drawn at the style's own size instead and scaled down whole. A radio
// circle's edge, faint in some styles and fainter scaled down, is drawn over
// in the edge colour.
void ControlStyle::DrawIndicator(PrimitiveElement element, const QStyleOption& option,
                                 QPainter& painter, const QWidget* widget) const {
  const bool radio = element == PE_IndicatorRadioButton;
  // Asks the base style directly. This class's own pixelMetric would return the reduced size, and
  // the comparison below could then miss that scaling is needed.
  const int natural = QProxyStyle::pixelMetric(
      radio ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, &option, widget);
  const QRect target = option.rect;
  if (target.width() >= natural && target.height() >= natural)
    QProxyStyle::drawPrimitive(element, &option, &painter, widget);
  else
    DrawScaledDown(element, option, painter, widget, natural);
  if (!radio)
    return;
  const int side = qMin(target.width(), target.height());
  // Halves are kept as fractions, so the circle stays centred when the spare space is odd.
  const QRectF circle(target.x() + (target.width() - side) / 2.0,
                      target.y() + (target.height() - side) / 2.0, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(EdgeColor(option.palette), 1));
  painter.setBrush(Qt::NoBrush);
  // The pen reaches half its width to either side of the path. Inset by 0.5, a circle of side 10
  // is drawn 9 across and its stroke ends exactly at the 10-pixel bounds.
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  painter.restore();
}

// Draws the indicator at its natural size into a transparent pixmap, then paints that into the
// largest centred square that fits the target.
void ControlStyle::DrawScaledDown(PrimitiveElement element, const QStyleOption& option,
                                  QPainter& painter, const QWidget* widget, int natural) const {
  const QRect target = option.rect;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  // Sized in device pixels to stay sharp on dense screens: 13 at a ratio of 2 gives 26 by 26,
  // while drawing still uses coordinates from 0 to 13.
  QPixmap full(QSize(natural, natural) * ratio);
  full.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so it is cleared before the indicator is drawn on it.
  full.fill(Qt::transparent);
  {
    // The block ends this painter before the pixmap is itself drawn below.
    QPainter p(&full);
    QStyleOption whole = option;
    whole.rect = QRect(0, 0, natural, natural);
    // Calls the base version, since this class's drawPrimitive would lead back into DrawIndicator.
    QProxyStyle::drawPrimitive(element, &whole, &p, widget);
  }
  const int side = qMin(target.width(), target.height());
  const QRect square(target.x() + (target.width() - side) / 2,
                     target.y() + (target.height() - side) / 2, side, side);
  painter.save();
  // Blends neighbouring pixels while shrinking; without it thin lines of the indicator could drop
  // out.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(square, full);
  painter.restore();
}
