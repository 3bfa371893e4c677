// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/DirectoryLineDelegate.h"

void DirectoryLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyleOptionViewItem indented = option;
  indented.rect.setLeft(option.rect.left() + kIndent * index.data(kLevelRole).toInt());
  QStyledItemDelegate::paint(painter, indented, index);
}

QSize DirectoryLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QSize natural = QStyledItemDelegate::sizeHint(option, index);
  return QSize(natural.width() + kIndent * index.data(kLevelRole).toInt(), kLineHeight);
}
