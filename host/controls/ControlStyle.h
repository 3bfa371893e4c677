// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The desktop's style (it follows the application's) with two changes that the
// window's small, fixed controls need in every style and palette:
// - a check box's or radio item's indicator is never taller than the control,
//   so six radio items in a group 89 design pixels high do not overlap, and
//   the caption starts after the indicator that is drawn;
// - a one-line edit's outer border is drawn half-way between the background
//   and the text colour, so the box stands out in light and dark palettes alike.
class ControlStyle : public QProxyStyle {
 public:
  // A style owned by parent. Never fails.
  explicit ControlStyle(QObject* parent);

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
