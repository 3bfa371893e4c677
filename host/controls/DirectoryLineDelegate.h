// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// Draws a directory list line 16 pixels high, indented by its level. The line
// with the keyboard focus has a solid frame in its text colour, which every
// style shows plainly; a name that the list cuts (elided, or past
// its edge) shows whole in a tooltip (ShowWholeTextIfCut).
class DirectoryLineDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kLevelRole = Qt::UserRole + 1;
  static constexpr int kLineHeight = 16;
  static constexpr int kIndent = 10;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};
