// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/DirectoryLineDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>

#include "host/controls/ItemToolTip.h"

// Draws, measures and explains lines that are shifted right by the level stored in their item.
// Painting moves the left edge of a copied option by kIndent per level and leaves the text to the
// base class, then adds the focus frame itself. The width from sizeHint counts the same shift, and
// helpEvent judges by it whether a line is cut, so the two shifts must stay equal.
void DirectoryLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyleOptionViewItem indented = option;
  indented.rect.setLeft(option.rect.left() + kIndent * index.data(kLevelRole).toInt());
  const bool focused = option.state & QStyle::State_HasFocus;
  indented.state &= ~QStyle::State_HasFocus;  // the style's own mark is faint in some styles
  QStyledItemDelegate::paint(painter, indented, index);
  if (!focused)
    return;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->setPen(
      QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1));
  painter->setBrush(Qt::NoBrush);
  // This takes option.rect, not the indented one, so the frame spans the whole line; the
  // half-pixel inset centres the 1-pixel pen inside it.
  painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
  painter->restore();
}

bool DirectoryLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  ShowWholeTextIfCut(*event, *view, option.rect, sizeHint(option, index).width(),
                     index.data().toString());
  return true;
}

QSize DirectoryLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QSize natural = QStyledItemDelegate::sizeHint(option, index);
  return QSize(natural.width() + kIndent * index.data(kLevelRole).toInt(), kLineHeight);
}
