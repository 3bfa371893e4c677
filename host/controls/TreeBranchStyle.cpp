// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeBranchStyle.h"

#include <cmath>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "host/controls/LegiblePalette.h"

// Paints a branch with children in two passes: the base style draws the connecting lines, then the
// expand box goes on top in device pixels. Other elements, and branches without children, pass
// straight through to the base style.
TreeBranchStyle::TreeBranchStyle(QObject* parent)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {
  setParent(parent);
}

void TreeBranchStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  if (element == PE_FrameFocusRect) {
    DrawFocusFrame(*option, *painter);
    return;
  }
  if (element != PE_IndicatorBranch) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // The classic style draws the lines dotted in the palette's dark colour,
  // faint on the view in most palettes.
  const QColor text = option->palette.color(QPalette::Text);
  const QColor base = option->palette.color(QPalette::Base);
  const QColor edge = MarkColor(text, base);
  QStyleOption lines = *option;
  lines.state &= ~State_Children;
  lines.palette.setColor(QPalette::Dark, edge);
  QProxyStyle::drawPrimitive(element, &lines, painter, widget);
  if (!(option->state & State_Children))
    return;

  // From here on in device pixels.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  const QTransform toDevice = painter->deviceTransform();
  const QPointF middle = toDevice.map(QRectF(option->rect).center());
  const int x = int(std::floor(middle.x()));
  const int y = int(std::floor(middle.y()));
  const int half = qMax(4, int(std::lround(4.5 * ratio - 0.5)));  // 9 pixels a side at 100 %
  const QRect box(x - half, y - half, 2 * half + 1, 2 * half + 1);
  painter->save();
  painter->setWorldTransform(toDevice.inverted() * painter->worldTransform());
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(box, base);
  painter->setPen(QPen(edge, 0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  const int arm = half - qMax(2, int(std::lround(2 * ratio)));
  painter->fillRect(QRect(x - arm, y, 2 * arm + 1, 1), text);
  if (!(option->state & State_Open))
    painter->fillRect(QRect(x, y - arm, 1, 2 * arm + 1), text);
  painter->restore();
}

// A dotted frame, as the classic style draws it, in the row's text colour
// (on a selected row, the selection's), which stands out 4.5:1 from the fill.
void TreeBranchStyle::DrawFocusFrame(const QStyleOption& option, QPainter& painter) const {
  const QColor color = option.palette.color(
      option.state & State_Selected ? QPalette::HighlightedText : QPalette::Text);
  const QRect r = option.rect;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QBrush(color, Qt::Dense4Pattern));
  painter.setBrushOrigin(r.topLeft());
  painter.drawRect(r.left(), r.top(), r.width(), 1);
  painter.drawRect(r.left(), r.bottom(), r.width(), 1);
  painter.drawRect(r.left(), r.top(), 1, r.height());
  painter.drawRect(r.right(), r.top(), 1, r.height());
  painter.restore();
}
