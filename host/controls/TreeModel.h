// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractItemModel>

#include "host/controls/TreeNodes.h"

// Shows a TTreeNodes store to a QTreeView. A burst of structural changes (a
// whole listing) becomes one model reset, made when the event loop next runs
// or when the view is next used, instead of one signal per node.
class TreeModel : public QAbstractItemModel, private TTreeNodes::Observer {
  Q_OBJECT

 public:
  explicit TreeModel(TTreeNodes& nodes, QObject* parent = nullptr);

  // Ends a pending reset. Emits synced() when the structure or the expansion
  // changed since the last call.
  void Flush();

  QModelIndex IndexOf(TTreeNodes::Id id) const;

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void synced();

 private:
  void StructureChanged() override;
  void TextChanged(TTreeNodes::Id id) override;
  void ExpansionChanged() override;
  void ScheduleFlush();
  TTreeNodes::Id IdOf(const QModelIndex& index) const;

  TTreeNodes& nodes_;
  bool resetPending_ = false;
  bool syncPending_ = false;
  bool flushScheduled_ = false;
};
