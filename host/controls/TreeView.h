// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTreeView>

#include "host/controls/TreeModel.h"
#include "host/controls/TreeNodes.h"

// The tree view control: its nodes live in Items; the Qt view only shows them.
// Never sorts by itself; a confirmed in-place edit replaces the node's text.
class TTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TTreeView(QWidget* parent = nullptr);

  TTreeNodes Items;

  // Raises the view above its siblings; changes nothing else.
  void BringToFront() { raise(); }

  // Brings the Qt view up to date with Items now instead of at the next event.
  // Throws std::bad_alloc when the view runs out of memory.
  void ApplyDeferred() { model_.ApplyDeferred(); }

 private:
  void ApplyExpansion();

  TreeModel model_;
};
