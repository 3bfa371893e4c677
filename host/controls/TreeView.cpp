// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "host/controls/FirstLineValidator.h"
#include "host/controls/ItemToolTip.h"
#include "host/controls/TreeBranchStyle.h"
#include "host/runtime/HeapBlocks.h"

namespace {

// The in-place editor is the platform's one-line edit: inserted text keeps its
// first line only. A name that the view cuts shows whole in a tooltip.
class OneLineEditorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setValidator(new FirstLineValidator(line));
    return editor;
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid())
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    ShowWholeTextIfCut(*event, *view, option.rect, sizeHint(option, index).width(),
                       index.data().toString());
    return true;
  }
};

}  // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent), model_(Items, *this) {
  setModel(&model_);
  setItemDelegate(new OneLineEditorDelegate(this));
  header()->hide();
  header()->setStretchLastSection(false);
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // The classic style draws the expand buttons with connecting lines.
  setStyle(new TreeBranchStyle(this));
  // The selection is hidden while the view has no focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Base));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Inactive, QPalette::Text));
  setPalette(p);
  connect(&model_, &TreeModel::synced, this, &TTreeView::ApplyExpansion);
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    widest_ = 0;
    FitColumn();
  });
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { model_.RecordExpanded(i, true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { model_.RecordExpanded(i, false); });
}

void TTreeView::ApplyExpansion() {
  // The view's rows of a large tree: one array, tens of megabytes.
  const BigBlocksFromTheSystem rows;
  if (model_.AllExpanded()) {
    expandAll();
    return;
  }
  collapseAll();
  Items.ForEachInPreOrder([this](TTreeNode node, int) {
    if (node.Expanded() && node.Count() > 0) {
      // Re-applying a recorded state; the store already holds it.
      const QSignalBlocker quiet(this);
      setExpanded(model_.IndexOf(node), true);
    }
  });
}

int TTreeView::MeasureRow(const QModelIndex& index) const {
  const QRect item = visualRect(index);
  // The column's own coordinates: the row's left end does not move on scrolling.
  const int right = item.left() + header()->offset() + sizeHintForIndex(index).width();
  widest_ = qMax(widest_, right);
  return right;
}

void TTreeView::FitColumn() {
  fitPending_ = false;
  const int width = qMax(widest_, viewport()->width());
  if (header()->sectionSize(0) == width)
    return;
  header()->resizeSection(0, width);
  updateGeometries();  // the scroll bar's range, now rather than after a timer
}

// Rows are measured as they are drawn; the column grows after the paint, as
// its width may not change during one.
void TTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  QTreeView::drawRow(painter, option, index);
  if (MeasureRow(index) > header()->sectionSize(0) && !fitPending_) {
    fitPending_ = true;
    auto* self = const_cast<TTreeView*>(this);  // the column is the view's to resize
    QMetaObject::invokeMethod(
        self, [self] { self->FitColumn(); }, Qt::QueuedConnection);
  }
}

void TTreeView::resizeEvent(QResizeEvent* e) {
  QTreeView::resizeEvent(e);
  FitColumn();
}

void TTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  int offset = horizontalScrollBar()->value();
  QTreeView::scrollTo(index, hint);
  if (!index.isValid())
    return;
  const int right = MeasureRow(index);
  FitColumn();
  // Qt's view scrolls a column wider than itself to its left edge; the text's
  // end is brought in instead, and its start and expand box kept in sight
  // before that.
  const int left = visualRect(index).left() + header()->offset() - indentation();
  offset = qMax(offset, right - viewport()->width());
  offset = qMin(offset, left);
  horizontalScrollBar()->setValue(offset);
}
