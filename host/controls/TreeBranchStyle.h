// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The classic style's tree branches, connecting lines and all, with the expand
// boxes drawn on whole device pixels: an odd number of them a side, the sign
// on the middle row and column, so that every box comes out alike at any
// scale (the classic style's boxes come out uneven at 150 %). The box's edge
// and the lines are drawn between the text and the background colour, 3:1
// against the view at least (MarkColor), and the current row's focus frame in
// its text colour, so that each stands out in light and dark palettes. Falls
// back on the application's style where the classic one is missing.
class TreeBranchStyle : public QProxyStyle {
 public:
  // A style owned by parent. Never fails.
  explicit TreeBranchStyle(QObject* parent);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

 private:
  void DrawFocusFrame(const QStyleOption& option, QPainter& painter) const;
};
