// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeModel.h"

#include <QAbstractScrollArea>

#include "host/text/DisplayText.h"

// Presents the node store through Qt's model interface and gathers bursts of changes into one
// update. As the store's observer it opens a model reset at the first structural change; EndBurst,
// run by the deferred update, closes it and then emits synced(). Indexes carry a node's id, and
// the store supplies its row. An index without a valid node maps to the hidden root, which data,
// setData and flags treat as no node.
TreeModel::TreeModel(TTreeNodes& nodes, QAbstractScrollArea& view)
    : nodes_(nodes), view_(view), deferred_([this] { EndBurst(); }, view) {
  nodes_.SetObserver(this);
}

void TreeModel::StructureChanged() {
  // Later changes in the same burst join the reset already open, since each begin needs exactly
  // one end.
  if (!resetPending_) {
    beginResetModel();
    resetPending_ = true;
  }
  syncPending_ = true;
  deferred_.Schedule();
}

void TreeModel::TextChanged(TTreeNodes::Id id) {
  // The end of the reset makes the view read all texts again.
  if (resetPending_)
    return;
  const QModelIndex i = IndexOf(id);
  emit dataChanged(i, i);
}

// Needs no reset, as rows and texts stay the same; synced() alone tells the view.
void TreeModel::ExpansionChanged() {
  syncPending_ = true;
  deferred_.Schedule();
}

void TreeModel::EndBurst() {
  // Each flag is cleared before its signal, so a change made by a receiver schedules a new round
  // instead of being lost. The reset ends first because receivers of synced() look up indexes.
  if (resetPending_) {
    resetPending_ = false;
    endResetModel();
  }
  if (syncPending_) {
    syncPending_ = false;
    emit synced();
  }
}

TTreeNodes::Id TreeModel::IdOf(const QModelIndex& index) const {
  if (!index.isValid())
    return TTreeNodes::kRoot;
  const auto id = static_cast<TTreeNodes::Id>(index.internalId());
  // Ids left over from before a clear may lie past the end of the store.
  return nodes_.IsValid(id) ? id : TTreeNodes::kRoot;
}

QModelIndex TreeModel::IndexOf(TTreeNode node) const {
  return node ? IndexOf(TTreeNodes::IdOfNode(node)) : QModelIndex();
}

void TreeModel::RecordExpanded(const QModelIndex& index, bool expanded) {
  nodes_.RecordExpanded(IdOf(index), expanded);
}

QModelIndex TreeModel::IndexOf(TTreeNodes::Id id) const {
  if (!nodes_.IsValid(id))
    return QModelIndex();
  return createIndex(nodes_.RowOf(id), 0, static_cast<quintptr>(id));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TTreeNodes::Id p = IdOf(parent);
  if (column != 0 || row < 0 || row >= nodes_.ChildCount(p))
    return QModelIndex();
  return createIndex(row, 0, static_cast<quintptr>(nodes_.ChildAt(p, row)));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  const TTreeNodes::Id id = IdOf(child);
  if (id == TTreeNodes::kRoot)
    return QModelIndex();
  // For a top-level node the parent is the hidden root, whose index is invalid, which is how Qt
  // denotes the top level.
  return IndexOf(nodes_.ParentOf(id));
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0)
    return 0;
  // A stale index maps to the root too, and would otherwise report the top-level nodes as its own
  // children.
  if (parent.isValid() && IdOf(parent) == TTreeNodes::kRoot)
    return 0;
  return nodes_.ChildCount(IdOf(parent));
}

int TreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  const TTreeNodes::Id id = IdOf(index);
  if (id == TTreeNodes::kRoot)
    return QVariant();
  if (role == Qt::AccessibleDescriptionRole) {
    // Counts the ancestors below the hidden root: a top node stays at 1, its grandchild gets 3.
    int level = 1;
    for (TTreeNodes::Id p = nodes_.ParentOf(id); p != TTreeNodes::kRoot; p = nodes_.ParentOf(p))
      ++level;
    return QStringLiteral("Level %1").arg(level);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole)
    return QVariant();
  return DecodeText(nodes_.TextOf(id));
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QVariant();
  return view_.accessibleName();
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const TTreeNodes::Id id = IdOf(index);
  if (id == TTreeNodes::kRoot || role != Qt::EditRole)
    return false;
  // The store calls back TextChanged, which emits dataChanged, so nothing is emitted here; an
  // identical text emits nothing.
  nodes_.SetTextOf(id, EncodeText(value.toString()));
  return true;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
  const TTreeNodes::Id id = IdOf(index);
  if (id == TTreeNodes::kRoot)
    return Qt::NoItemFlags;
  // A leaf says so, or expanding everything would store every leaf as expanded.
  const Qt::ItemFlags leaf =
      nodes_.ChildCount(id) == 0 ? Qt::ItemNeverHasChildren : Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | leaf;
}
