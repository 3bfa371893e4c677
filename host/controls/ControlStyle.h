// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

class QStyleOptionButton;

// The desktop's style (it follows the application's) with the changes that
// the window's small, fixed controls need in every style and palette:
// - a check box's or radio item's indicator is two pixels less high than the
//   control at most, so six radio items in a group 89 design pixels high stay
//   apart; a smaller indicator is the style's own, scaled down whole, and the
//   caption starts after it; a radio circle's edge is drawn between the
//   background and the text colour;
// - a check box's edge and a one-line edit's outer border are drawn so too,
//   so the box stands out in light and dark palettes alike (MarkColor: 3:1 at
//   least against the window);
// - the keyboard focus is marked by a solid frame in the caption's colour,
//   inside a push button and around a check box's or radio item's caption,
//   instead of the style's own mark, faint in some styles.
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
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 private:
  void DrawFocusMark(ControlElement element, const QStyleOptionButton& option, QPainter& painter,
                     const QWidget* widget) const;
  void DrawIndicator(PrimitiveElement element, const QStyleOption& option, QPainter& painter,
                     const QWidget* widget) const;
  void DrawScaledDown(PrimitiveElement element, const QStyleOption& option, QPainter& painter,
                      const QWidget* widget, int natural) const;
};
