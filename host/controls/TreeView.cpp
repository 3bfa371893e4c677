// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeView.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include "host/controls/FirstLineValidator.h"

namespace {

// The in-place editor is the platform's one-line edit: inserted text keeps its
// first line only.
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
};

}  // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent), model_(Items, *this) {
  setModel(&model_);
  setItemDelegate(new OneLineEditorDelegate(this));
  header()->hide();
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // The classic style draws the expand buttons with connecting lines.
  if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
    classic->setParent(this);
    setStyle(classic);
  }
  // The selection is hidden while the view has no focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Base));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             p.color(QPalette::Inactive, QPalette::Text));
  setPalette(p);
  connect(&model_, &TreeModel::synced, this, &TTreeView::ApplyExpansion);
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { model_.RecordExpanded(i, true); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { model_.RecordExpanded(i, false); });
}

void TTreeView::ApplyExpansion() {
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
