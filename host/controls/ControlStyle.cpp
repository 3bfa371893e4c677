// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/ControlStyle.h"

#include <QPainter>
#include <QStyleOptionFrame>
#include <QWidget>

ControlStyle::ControlStyle(QObject* parent) {
  setParent(parent);
}

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  const int size = QProxyStyle::pixelMetric(metric, option, widget);
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return widget ? qMin(size, widget->height()) : size;
    default:
      return size;
  }
}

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
  return visualRect(option->direction, r, place);
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  if (element != PE_PanelLineEdit || !frame || frame->lineWidth <= 0)
    return;
  const QColor background = option->palette.color(QPalette::Window);
  const QColor text = option->palette.color(QPalette::WindowText);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QColor((background.red() + text.red()) / 2,
                         (background.green() + text.green()) / 2,
                         (background.blue() + text.blue()) / 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
  painter->restore();
}
