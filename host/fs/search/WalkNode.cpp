// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/WalkNode.h"

#include <dirent.h>

#include <cstring>
#include <new>

// Packs the records of one directory read into a single block: the WalkBlock, then an array of
// child nodes, then a copy of the records. MakeBlock passes over the records twice, first to count
// the possible subdirectories and size the block, then to build a node for each; both passes apply
// the same test, so the nodes fill the array exactly. An entry of unknown type counts as a
// possible subdirectory, since a file system may leave the type out. The block starts with one
// reference, and the Release that drops the last one frees it whole.
bool MayBePlainSubdirectory(const DirectoryRecord& record, bool withHidden) {
  if (record.type != DT_DIR && record.type != DT_UNKNOWN)
    return false;
  if (record.name == "." || record.name == "..")
    return false;
  return withHidden || record.name[0] != '.';
}

namespace {

// MayBePlainSubdirectory on a record as read, without measuring its name.
bool MayBePlainSubdirectory(const dirent64& d, bool withHidden) {
  if (d.d_type != DT_DIR && d.d_type != DT_UNKNOWN)
    return false;
  if (d.d_name[0] != '.')
    return true;
  // The tests stop at the terminator: "." ends at the second character, ".." at the third, while
  // "..a" is an ordinary hidden name.
  const bool dots = d.d_name[1] == '\0' || (d.d_name[1] == '.' && d.d_name[2] == '\0');
  return withHidden && !dots;
}

}  // namespace

WalkBlock* MakeBlock(WalkMemory& memory, WalkMemory::Cursor& cursor, std::string_view records,
                     const RecordsRead& read, bool withHidden, WalkNode* node) {
  uint32_t children = 0;
  for (size_t at = 0; at < records.size();) {
    const auto* d = reinterpret_cast<const dirent64*>(records.data() + at);
    children += MayBePlainSubdirectory(*d, withHidden) ? 1 : 0;
    at += d->d_reclen;
  }
  const size_t bytes = sizeof(WalkBlock) + children * sizeof(WalkNode) + records.size();
  void* place = memory.Allocate(cursor, bytes);
  if (!place)
    return nullptr;
  auto* block = new (place) WalkBlock{};
  block->refs.store(1, std::memory_order_relaxed);
  block->openBy.store(0, std::memory_order_relaxed);
  block->node = node;
  block->withHidden = withHidden;
  block->complete = read.complete;
  block->readError = read.error;
  block->resume = read.resume;
  block->childCount = children;
  block->recordsSize = static_cast<uint32_t>(records.size());
  block->children = reinterpret_cast<WalkNode*>(block + 1);
  block->records = reinterpret_cast<char*>(block->children + children);
  std::memcpy(block->records, records.data(), records.size());
  block->more.parent = block;
  if (read.complete)
    block->more.state.store(WalkNode::kDropped, std::memory_order_relaxed);
  uint32_t index = 0;
  for (size_t at = 0; at < block->recordsSize;) {
    // Read from the block's own copy, so that no child refers to the caller's buffer.
    const auto* d = reinterpret_cast<const dirent64*>(block->records + at);
    at += d->d_reclen;
    if (!MayBePlainSubdirectory(*d, withHidden))
      continue;
    WalkNode* child = new (&block->children[index++]) WalkNode;
    child->parent = block;
    child->name = d->d_name;
  }
  return block;
}

void Release(WalkBlock* block) {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  // Placement new built the children, so they are destroyed by hand, and before the block, whose
  // fields lead to them.
  for (uint32_t i = 0; i < block->childCount; ++i)
    block->children[i].~WalkNode();
  block->~WalkBlock();
  WalkMemory::Free(block);
}
