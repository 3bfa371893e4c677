// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeBranchStyle.h"

#include <cmath>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

// Paints a branch with children in two passes: the base style draws the connecting lines, then the
// expand box goes on top in device pixels. Other elements, and branches without children, pass
// straight through to the base style.
TreeBranchStyle::TreeBranchStyle(QObject* parent)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {
  setParent(parent);
}

void TreeBranchStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  if (element != PE_IndicatorBranch || !(option->state & State_Children)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Without the children flag the base style draws the lines but no box of its own.
  QStyleOption lines = *option;
  lines.state &= ~State_Children;
  QProxyStyle::drawPrimitive(element, &lines, painter, widget);

  // From here on in device pixels.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
  const QTransform toDevice = painter->deviceTransform();
  const QPointF middle = toDevice.map(QRectF(option->rect).center());
  const int x = int(std::floor(middle.x()));
  const int y = int(std::floor(middle.y()));
  // At 150 % this is 6, so 13 pixels a side; 2 * half + 1 is odd at any ratio.
  const int half = qMax(4, int(std::lround(4.5 * ratio - 0.5)));  // 9 pixels a side at 100 %
  const QRect box(x - half, y - half, 2 * half + 1, 2 * half + 1);
  const QColor text = option->palette.color(QPalette::Text);
  const QColor base = option->palette.color(QPalette::Base);
  const QColor edge((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                    (text.blue() + base.blue()) / 2);
  painter->save();
  // Cancels the painter's whole transform, so that the coordinates below are device pixels.
  painter->setWorldTransform(toDevice.inverted() * painter->worldTransform());
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(box, base);
  painter->setPen(QPen(edge, 0));
  painter->setBrush(Qt::NoBrush);
  // An outline drawn with a pen reaches one pixel past its rectangle.
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  // At 100 % the arm is 4 - 2 = 2, a sign 5 pixels long.
  const int arm = half - qMax(2, int(std::lround(2 * ratio)));
  painter->fillRect(QRect(x - arm, y, 2 * arm + 1, 1), text);
  if (!(option->state & State_Open))
    painter->fillRect(QRect(x, y - arm, 1, 2 * arm + 1), text);
  painter->restore();
}
