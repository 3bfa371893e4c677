/*
 * Shows the nodes of Items through model_ and keeps their expanded state in step with the view.
 * Expanding or collapsing in the view is recorded in Items, and each synced signal of the model
 * makes ApplyExpansion carry the recorded state back to the view. Flush runs before an event is
 * handled.
 */
#include "TreeView.h"

#include <QHeaderView>

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent), model_(Items) {
  setModel(&model_);
  header()->hide();
  // Spares the view from measuring each row; all rows must then have the same height.
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  connect(&model_, &TreeModel::synced, this, &TTreeView::ApplyExpansion);
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { Items.RecordExpanded(static_cast<TTreeNodes::Id>(i.internalId()), true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { Items.RecordExpanded(static_cast<TTreeNodes::Id>(i.internalId()), false); });
}

void TTreeView::ApplyExpansion() {
  if (Items.AllExpanded()) {
    expandAll();
    return;
  }
  collapseAll();
  Items.ForEachInPreOrder([this](TTreeNode node, int) {
    // A node without children has nothing to open, so it is skipped.
    if (node.Expanded() && node.Count() > 0) {
      // Re-applying a recorded state; the store already holds it.
      const QSignalBlocker quiet(this);
      setExpanded(model_.IndexOf(Items.IdOfNode(node)), true);
    }
  });
}

bool TTreeView::event(QEvent* e) {
  Flush();
  return QTreeView::event(e);
}

bool TTreeView::viewportEvent(QEvent* e) {
  Flush();
  return QTreeView::viewportEvent(e);
}
