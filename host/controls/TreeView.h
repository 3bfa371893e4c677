// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTreeView>

#include "host/controls/TreeModel.h"
#include "host/controls/TreeNodes.h"
#include "host/runtime/Stacking.h"

// The tree view control: its nodes live in Items; the Qt view only shows them.
// Never sorts by itself; a confirmed in-place edit replaces the node's text.
// It scrolls sideways so that every name can be read at any depth: its one
// column is as wide as the widest row drawn or scrolled to so far (a million
// rows are never measured up front), and scrolling to a row brings its text
// into sight. A text that the view cuts shows whole in a tooltip.
class TTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TTreeView(QWidget* parent = nullptr);

  TTreeNodes Items;

  // Raises and shows the view as it was, and hides the sibling it now covers;
  // changes nothing else. Never fails.
  void BringToFront() { ::BringToFront(*this); }

  // Brings the Qt view up to date with Items now instead of at the next event.
  // Throws std::bad_alloc when the view could not lay out the expanded nodes in
  // the memory there is; every node is then recorded and shown collapsed.
  void ApplyDeferred() { model_.ApplyDeferred(); }

  // Scrolls down and across until the row's text is in sight, as far as it
  // fits. Never fails.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ApplyExpansion();
  // The right end of the row's text in the column, measured now and kept in
  // widest_ if it is the widest yet.
  int MeasureRow(const QModelIndex& index) const;
  // Makes the column as wide as the widest row measured, at least the view.
  void FitColumn();

  TreeModel model_;
  mutable int widest_ = 0;  // of the rows measured since the last reset
  mutable bool fitPending_ = false;
};
