// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>

#include "host/controls/DeferredUpdate.h"
#include "host/controls/TreeNodes.h"

class QAbstractScrollArea;

// Shows a TTreeNodes store to a QTreeView. A burst of structural changes (a
// whole listing) becomes one model reset, a deferred update made when the
// event loop next runs or when the view is next used, instead of one signal per
// node.
class TreeModel : public QAbstractItemModel, private TTreeNodes::Observer {
  Q_OBJECT

 public:
  // view is the view that shows the nodes. Never fails.
  TreeModel(TTreeNodes& nodes, QAbstractScrollArea& view);

  // Ends a pending reset now. Emits synced() when the structure or the
  // expansion changed since the last time. Throws std::bad_alloc when the view
  // could not lay out the expanded nodes in the memory there is; every node is
  // then recorded and shown collapsed.
  void ApplyDeferred() { deferred_.Apply(); }

  // The index of a node; an invalid index for a null node. Never fails.
  QModelIndex IndexOf(TTreeNode node) const;
  // Records that the user expanded or collapsed the node at index; tells no
  // view. Never fails.
  void RecordExpanded(const QModelIndex& index, bool expanded);
  // Whether every node with children is expanded. Never fails.
  bool AllExpanded() const { return nodes_.AllExpanded(); }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  // A node's text; its level (1 for a top node) for screen readers.
  QVariant data(const QModelIndex& index, int role) const override;
  // The column's name, which only screen readers meet: the view's accessible
  // name.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Replaces a node's text; false when it is refused (the error display says
  // why). Never fails.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void synced();

 private:
  void StructureChanged() override;
  void TextChanged(TTreeNodes::Id id) override;
  void ExpansionChanged() override;
  // The deferred update: ends the reset and reports the changes.
  void EndBurst();
  QModelIndex IndexOf(TTreeNodes::Id id) const;
  TTreeNodes::Id IdOf(const QModelIndex& index) const;

  TTreeNodes& nodes_;
  const QAbstractScrollArea& view_;
  bool resetPending_ = false;
  bool syncPending_ = false;
  DeferredUpdate deferred_;
};
