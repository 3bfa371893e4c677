// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/AnsiString.h"
#include "host/base/ChunkedArray.h"
#include "host/base/TextArena.h"

class TTreeNodes;

// A node of a tree view: a handle that stays valid until the tree is cleared.
class TTreeNode {
 public:
  TTreeNode() = default;
  explicit operator bool() const { return owner_ != nullptr; }
  bool operator==(const TTreeNode&) const = default;

  // The node's text.
  AnsiString Text() const;
  // Replaces the text; an identical text changes nothing. Never re-sorts.
  void SetText(const AnsiString& text);
  // Number of children.
  int Count() const;
  bool Expanded() const;
  // Expands the node and, when recurse is true, every node below it.
  void Expand(bool recurse);
  // Sorts the node's children by lstrcmpA and, when recurse is true, the
  // children of every node below it. Equal texts keep their order.
  void AlphaSort(bool recurse);

 private:
  friend class TTreeNodes;
  TTreeNode(TTreeNodes* owner, uint32_t id) : owner_(owner), id_(id) {}
  TTreeNodes* owner_ = nullptr;
  uint32_t id_ = 0;
};

// The nodes of a tree view, kept compactly apart from any widget: texts in one
// arena, links as 32-bit indexes, so a million nodes stay cheap. The view's
// model learns of changes through its Observer.
class TTreeNodes {
 public:
  TTreeNodes();

  // Adds a top-level node after the existing ones. Throws EOutOfResources when
  // no further node can be stored or shown.
  TTreeNode Add(const AnsiString& text);
  // Adds a child after the parent's existing children. Throws EOutOfResources
  // when no further node can be stored, or when the stack could not show a node
  // that deep (the view recurses once per level).
  TTreeNode AddChild(TTreeNode parent, const AnsiString& text);
  // Removes every node. Never fails.
  void Clear();
  // Number of nodes.
  int Count() const { return static_cast<int>(nodes_.size()) - 1; }
  // The first top-level node, or a null node for an empty tree.
  TTreeNode GetFirstNode();

  // Calls visit(node, level) for every node in pre-order over the current
  // order of siblings.
  template <typename Visit>
  void ForEachInPreOrder(Visit visit);

 private:
  friend class TTreeNode;
  // The view's model sees the nodes by id; the program sees them only as nodes.
  friend class TreeModel;
  using Id = uint32_t;
  static constexpr Id kRoot = 0;  // the hidden parent of the top-level nodes
  // No node, in a link. The hidden root is never a child or a sibling, and a
  // walk up the parents ends at it either way, so its id serves.
  static constexpr Id kNone = kRoot;

  // How the model learns of changes.
  class Observer {
   public:
    virtual void StructureChanged() = 0;
    virtual void TextChanged(Id id) = 0;
    virtual void ExpansionChanged() = 0;

   protected:
    ~Observer() = default;
  };

  void SetObserver(Observer* observer) { observer_ = observer; }

  // What a view shows when it expands the nodes recorded as expanded: its rows,
  // and how many of them it expands.
  struct Shown {
    size_t rows = 0;
    size_t expanded = 0;
  };

  // Structure by id, answered from a layout that is rebuilt once after each
  // structural change. None of these allocates, so none fails: Qt asks from
  // inside its view, which does not survive an error.
  bool IsValid(Id id) const { return id > 0 && id < nodes_.size(); }
  Id ParentOf(Id id) const { return nodes_[id].parent; }
  int ChildCount(Id id) const { return static_cast<int>(nodes_[id].childCount); }
  Id ChildAt(Id parent, int row) const;
  int RowOf(Id id) const;
  std::string_view TextOf(Id id) const;
  void SetTextOf(Id id, const AnsiString& text);
  bool IsExpanded(Id id) const { return nodes_[id].expanded != 0; }
  // Records what the user did in the view; tells no observer.
  void RecordExpanded(Id id, bool expanded) { nodes_[id].expanded = expanded; }
  // Records every node as collapsed; tells no observer. Never fails.
  void RecordAllCollapsed();
  bool AllExpanded() const;
  // Never fails.
  Shown CountShown() const;
  static Id IdOfNode(TTreeNode node) { return node.id_; }

  // 36 bytes a node, and 4 in slots_; a million nodes take 40 MB.
  struct Node {
    uint32_t text = 0;  // handle in texts_
    uint32_t textLength = 0;
    Id parent = kNone;
    Id firstChild = kNone;
    Id lastChild = kNone;
    Id nextSibling = kNone;
    uint32_t childCount : 31 = 0;
    uint32_t expanded : 1 = 0;
    // Its place in the layout: where its children's slots start, and its row
    // among its siblings.
    mutable uint32_t firstSlot = 0;
    mutable uint32_t row = 0;
  };

  Id Append(Id parent, const AnsiString& text);
  // Levels from the hidden root down to id (0 for the root itself); the two
  // nodes last dealt with are remembered, so a walk pays one step a node.
  uint32_t DepthOf(Id id) const;
  Id NextInPreOrder(Id id, Id subtreeRoot) const;
  void SortChildren(Id id);
  void Expand(Id id, bool recurse);
  void StructureChanged();
  void BuildLayout() const;

  ChunkedArray<Node> nodes_;
  TextArena texts_;
  struct KnownDepth {
    Id id = kNone;
    uint32_t depth = 0;
  };
  KnownDepth lastAdded_;
  KnownDepth lastParent_;
  Observer* observer_ = nullptr;

  // Children laid out contiguously per parent, for lookups by row. Its room
  // grows with the nodes, so that laying them out allocates nothing.
  mutable bool layoutValid_ = false;
  mutable ChunkedArray<Id> slots_;
};

template <typename Visit>
void TTreeNodes::ForEachInPreOrder(Visit visit) {
  int level = 0;
  for (Id id = nodes_[kRoot].firstChild; id != kNone;) {
    visit(TTreeNode(this, id), level);
    if (nodes_[id].firstChild != kNone) {
      id = nodes_[id].firstChild;
      ++level;
      continue;
    }
    while (id != kNone && nodes_[id].nextSibling == kNone) {
      id = nodes_[id].parent;
      --level;
    }
    if (id != kNone)
      id = nodes_[id].nextSibling;
  }
}
