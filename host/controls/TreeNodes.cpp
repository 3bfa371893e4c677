// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/TreeNodes.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include <QCollatorSortKey>

#include "host/base/Exceptions.h"
#include "host/runtime/StackRoom.h"
#include "host/text/Collation.h"
#include "host/text/DisplayText.h"

namespace {
// Keeps the tree in one growing array, where a node's id is its position and its relations are ids
// too, with the texts in an arena beside it. Additions and sorting change links, mark the row
// layout stale and tell the observer; the next lookup by row rebuilds the layout once, however
// many changes came before. Ids are handed out again only after Clear, so handles survive sorting
// and additions. Walks follow the links without recursion, so a deep tree costs them no stack.
constexpr char kInsertFailed[] = "Eintrag kann nicht eingefügt werden";
// Up to so many siblings are sorted by comparing their texts; more by keys,
// which cost a collation pass each but compare in a few steps.
constexpr size_t kFewSiblings = 24;
// The view lays out an expanded subtree by recursion, about 320 bytes of stack
// a level (measured with Qt 6.4); a node is refused where the stack could not
// show it, with room to spare for other styles and platforms.
constexpr size_t kViewStackPerLevel = 512;
// Added to the need of the levels: a node at depth 1000 is accepted only with 262144 + 1000 * 512
// = 774144 bytes of stack left.
constexpr size_t kStackReserve = 256 * 1024;
}  // namespace

// --- TTreeNode ---

AnsiString TTreeNode::Text() const {
  return AnsiString(owner_->TextOf(id_));
}

void TTreeNode::SetText(const AnsiString& text) {
  owner_->SetTextOf(id_, text);
}

int TTreeNode::Count() const {
  return owner_->ChildCount(id_);
}

bool TTreeNode::Expanded() const {
  return owner_->IsExpanded(id_);
}

void TTreeNode::Expand(bool recurse) {
  owner_->Expand(id_, recurse);
}

void TTreeNode::AlphaSort(bool recurse) {
  // The next node is looked up after the sort, so the walk follows the new order and still meets
  // each node once. The observer hears of the whole sort in one call.
  for (TTreeNodes::Id id = id_; id != TTreeNodes::kNone;
       id = recurse ? owner_->NextInPreOrder(id, id_) : TTreeNodes::kNone) {
    owner_->SortChildren(id);
  }
  owner_->StructureChanged();
}

// --- TTreeNodes ---

TTreeNodes::TTreeNodes() {
  // The hidden root takes id 0, so real nodes start at 1 and 0 is free to mean no node.
  nodes_.push_back(Node());
}

TTreeNode TTreeNodes::Add(const AnsiString& text) {
  return TTreeNode(this, Append(kRoot, text));
}

TTreeNode TTreeNodes::AddChild(TTreeNode parent, const AnsiString& text) {
  // A null parent adds a top-level node, as Add does.
  return TTreeNode(this, Append(parent ? parent.id_ : kRoot, text));
}

TTreeNodes::Id TTreeNodes::Append(Id parent, const AnsiString& text) {
  if (nodes_.size() >= std::numeric_limits<Id>::max())
    throw EOutOfResources(kInsertFailed);
  const uint32_t depth = DepthOf(parent) + 1;
  if (StackRoomLeft() < kStackReserve + depth * kViewStackPerLevel)
    throw EOutOfResources(kInsertFailed);
  const Id id = static_cast<Id>(nodes_.size());
  try {
    if (text.size() > std::numeric_limits<uint32_t>::max())
      throw std::bad_alloc();
    Node node;
    node.text = texts_.Add(text);
    node.textLength = static_cast<uint32_t>(text.size());
    node.parent = parent;
    // A slot for each node but the hidden root; one left over from a failed
    // add serves the next.
    if (slots_.size() < nodes_.size())
      slots_.push_back(kNone);
    nodes_.push_back(node);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kInsertFailed);
  }
  // All that allocates for the node is done by now. Linking it only here means that a failed add
  // leaves no parent or sibling pointing at it.
  Node& p = nodes_[parent];
  if (p.lastChild == kNone) {
    p.firstChild = id;
  } else {
    nodes_[p.lastChild].nextSibling = id;
  }
  p.lastChild = id;
  ++p.childCount;
  // Both are remembered because the next node usually goes below one of them: a sibling or a child
  // then finds its parent's depth without a climb.
  lastParent_ = {parent, depth - 1};
  lastAdded_ = {id, depth};
  StructureChanged();
  return id;
}

// Climbs to the root or to a remembered node, whichever comes first: two steps below one known at
// depth 5 gives 2 + 5 = 7. Remembered depths stay right because a node never changes its parent.
uint32_t TTreeNodes::DepthOf(Id id) const {
  uint32_t depth = 0;
  for (; id != kRoot; id = nodes_[id].parent, ++depth) {
    for (const KnownDepth& known : {lastAdded_, lastParent_}) {
      if (known.id == id)
        return depth + known.depth;
    }
  }
  return depth;
}

void TTreeNodes::Clear() {
  nodes_.clear();
  nodes_.push_back(Node());
  // Ids start again from 1, so a depth remembered for an old id would be wrong for the new node
  // that gets it.
  lastAdded_ = lastParent_ = {};
  texts_.Clear();
  slots_.clear();
  StructureChanged();
}

TTreeNode TTreeNodes::GetFirstNode() {
  const Id first = nodes_[kRoot].firstChild;
  return first == kNone ? TTreeNode() : TTreeNode(this, first);
}

std::string_view TTreeNodes::TextOf(Id id) const {
  const Node& n = nodes_[id];
  return texts_.Get(n.text, n.textLength);
}

void TTreeNodes::SetTextOf(Id id, const AnsiString& text) {
  if (TextOf(id) == text)
    return;
  Node& n = nodes_[id];
  try {
    if (text.size() > std::numeric_limits<uint32_t>::max())
      throw std::bad_alloc();
    // A text that fits goes over the old one; a longer one gets a new place, and the node's handle
    // moves there. The length is set after the try block, so a failure leaves the old text whole.
    if (text.size() <= n.textLength) {
      texts_.Overwrite(n.text, text);
    } else {
      n.text = texts_.Add(text);
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfResources(kInsertFailed);
  }
  n.textLength = static_cast<uint32_t>(text.size());
  if (observer_)
    observer_->TextChanged(id);
}

TTreeNodes::Id TTreeNodes::NextInPreOrder(Id id, Id subtreeRoot) const {
  if (nodes_[id].firstChild != kNone)
    return nodes_[id].firstChild;
  // The climb stops at subtreeRoot before its own sibling is considered, so the walk never leaves
  // the subtree.
  while (id != subtreeRoot && nodes_[id].nextSibling == kNone)
    id = nodes_[id].parent;
  return id == subtreeRoot ? kNone : nodes_[id].nextSibling;
}

void TTreeNodes::SortChildren(Id id) {
  Node& parent = nodes_[id];
  if (parent.childCount < 2)
    return;
  std::vector<Id> children;
  children.reserve(parent.childCount);
  for (Id c = parent.firstChild; c != kNone; c = nodes_[c].nextSibling)
    children.push_back(c);
  // Breaks ties between texts that collate as equal but differ in bytes; only identical texts are
  // left to the stable sort.
  const auto byBytes = [this](Id a, Id b) { return TextOf(a) < TextOf(b); };
  if (children.size() <= kFewSiblings) {
    // A few siblings take fewer comparisons than keys: each text is decoded
    // once and compared as it is.
    std::vector<QString> texts;
    texts.reserve(children.size());
    for (const Id c : children)
      texts.push_back(DecodeText(TextOf(c)));
    // Positions are sorted instead of the strings: children 7, 8, 9 with order 2, 0, 1 become 9,
    // 7, 8.
    std::vector<uint32_t> order(children.size());
    for (uint32_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const int c = CompareCaseSensitive(texts[a], texts[b]);
      return c != 0 ? c < 0 : byBytes(children[a], children[b]);
    });
    std::vector<Id> sorted(children.size());
    for (size_t i = 0; i < order.size(); ++i)
      sorted[i] = children[order[i]];
    children = std::move(sorted);
  } else {
    struct Entry {
      QCollatorSortKey key;
      Id id;
    };
    std::vector<Entry> entries;
    entries.reserve(children.size());
    for (const Id c : children)
      entries.push_back({CaseSensitiveSortKey(AnsiString(TextOf(c))), c});
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      const int c = a.key.compare(b.key);
      return c != 0 ? c < 0 : byBytes(a.id, b.id);
    });
    for (size_t i = 0; i < entries.size(); ++i)
      children[i] = entries[i].id;
  }
  parent.firstChild = children.front();
  parent.lastChild = children.back();
  for (size_t i = 0; i + 1 < children.size(); ++i)
    nodes_[children[i]].nextSibling = children[i + 1];
  // The last child may still link to a former successor: turning A, B into B, A without this would
  // leave a loop.
  nodes_[children.back()].nextSibling = kNone;
}

void TTreeNodes::Expand(Id id, bool recurse) {
  for (Id n = id; n != kNone; n = recurse ? NextInPreOrder(n, id) : kNone)
    nodes_[n].expanded = 1;
  if (observer_)
    observer_->ExpansionChanged();
}

void TTreeNodes::RecordAllCollapsed() {
  for (size_t id = 0; id < nodes_.size(); ++id)
    nodes_[id].expanded = 0;
}

// Counts a collapsed node as one row and skips what is below it: an expanded A with collapsed
// children B and C gives 3 rows, 1 expanded.
TTreeNodes::Shown TTreeNodes::CountShown() const {
  Shown shown;
  for (Id id = nodes_[kRoot].firstChild; id != kNone;) {
    ++shown.rows;
    if (nodes_[id].expanded && nodes_[id].firstChild != kNone) {
      ++shown.expanded;
      id = nodes_[id].firstChild;
      continue;
    }
    while (id != kNone && nodes_[id].nextSibling == kNone)
      id = nodes_[id].parent;
    if (id != kNone)
      id = nodes_[id].nextSibling;
  }
  return shown;
}

bool TTreeNodes::AllExpanded() const {
  for (size_t id = 1; id < nodes_.size(); ++id) {
    if (!nodes_[id].expanded && nodes_[id].childCount != 0)
      return false;
  }
  return true;
}

void TTreeNodes::StructureChanged() {
  // Goes before the call, so that an observer asking for rows at once gets the new layout.
  layoutValid_ = false;
  if (observer_)
    observer_->StructureChanged();
}

TTreeNodes::Id TTreeNodes::ChildAt(Id parent, int row) const {
  if (!layoutValid_)
    BuildLayout();
  // The row is not checked: it must be from 0 to the parent's child count less one, or the slot
  // belongs to another parent.
  return slots_[nodes_[parent].firstSlot + static_cast<uint32_t>(row)];
}

int TTreeNodes::RowOf(Id id) const {
  if (!layoutValid_)
    BuildLayout();
  return static_cast<int>(nodes_[id].row);
}

// Top nodes 1 and 2, with 3 below 1, give slots 1, 2, 3: the root's start at 0, those of node 1 at
// 2. Each node but the root is one parent's child, so the slots never run out.
void TTreeNodes::BuildLayout() const {
  uint32_t next = 0;
  for (size_t id = 0; id < nodes_.size(); ++id) {
    nodes_[id].firstSlot = next;
    uint32_t row = 0;
    for (Id c = nodes_[id].firstChild; c != kNone; c = nodes_[c].nextSibling) {
      slots_[next + row] = c;
      nodes_[c].row = row++;
    }
    next += row;
  }
  layoutValid_ = true;
}
