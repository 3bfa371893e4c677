// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/NodeReader.h"

#include <unistd.h>

#include <cerrno>

// The shortest record is 24 bytes: a block of them, with a node each, fits.
static_assert(sizeof(WalkBlock) + NodeReader::kRecordBytes / 24 * sizeof(WalkNode) +
                  NodeReader::kRecordBytes <=
              WalkMemory::kLargestBlock);

NodeReader::~NodeReader() {
  session_.Memory().Release(cursor_);
}

void NodeReader::Read(int parentFd, dev_t parentDevice, WalkNode* const* nodes, size_t count,
                      Keep keep, Outcome* out) {
  const char* names[SubdirectoryBatch::kMost] = {};
  OpenedSubdirectory opened[SubdirectoryBatch::kMost];
  for (size_t i = 0; i < count; ++i)
    names[i] = nodes[i]->name;
  // What is read with no memory to keep it in is read again, once there is
  // some: on a share, where each read is a round trip, none is made before.
  if (!session_.Memory().MakeRoom(cursor_)) {
    for (size_t i = 0; i < count; ++i) {
      session_.Unclaim(*nodes[i]);
      out[i] = Outcome{};
      out[i].outOfMemory = true;
    }
    return;
  }
  batch_.Open(parentFd, parentDevice, names, count, opened);
  // Only a plain directory is read: writable, visible, on the parent's file
  // system and no link. Whatever lies below anything else, the walk never
  // lists, so no worker ever waits on it.
  const auto plain = [&](size_t i) {
    return opened[i].fd >= 0 && (opened[i].stat.mode & 0222) != 0 && nodes[i]->name[0] != '.';
  };
  if (session_.FetchRecordsFirst()) {
    int fds[SubdirectoryBatch::kMost];
    size_t fetched = 0;
    for (size_t i = 0; i < count; ++i) {
      if (plain(i))
        fds[fetched++] = opened[i].fd;
    }
    batch_.FetchRecords(fds, fetched);
  }
  for (size_t i = 0; i < count; ++i) {
    WalkNode& node = *nodes[i];
    out[i] = Outcome{};
    if (opened[i].error == EMFILE || opened[i].error == ENFILE) {
      // Not the entry's doing: it is read once descriptors are free.
      session_.Unclaim(node);
      out[i].outOfDescriptors = true;
      continue;
    }
    node.error = opened[i].error;
    node.statKnown = opened[i].statKnown;
    node.stat = opened[i].stat;
    const int fd = opened[i].fd;
    if (plain(i)) {
      RecordsRead read = ReadRecords(fd, buffer_, kRecordBytes, session_.EndMarked());
      // Whoever reads on opens the directory again, and starts there.
      if (!read.complete && (read.resume = lseek(fd, 0, SEEK_CUR)) < 0) {
        read.complete = true;
        read.error = errno;
      }
      node.block = MakeBlock(session_.Memory(), cursor_, std::string_view(buffer_, read.size), read,
                             node.parent->withHidden, &node);
      if (!node.block) {
        batch_.Close(fd);
        session_.Unclaim(node);
        out[i].outOfMemory = true;
        continue;
      }
    }
    const bool kept = keep != Keep::kNone && node.block && node.block->childCount > 0;
    const bool forWorker = kept && keep == Keep::kForWorker;
    if (forWorker) {
      Retain(node.block);
      // Before anyone can see its nodes: the caller holds it open for them.
      node.block->openBy.store(1, std::memory_order_relaxed);
    }
    WalkBlock* block = node.block;
    if (block)
      Retain(block);
    if (!session_.Publish(node)) {
      if (block)
        Release(block);
      if (forWorker)
        Release(block);
      if (fd >= 0)
        batch_.Close(fd);
      continue;
    }
    // A large directory is read to its end while its descriptor is at hand.
    if (block && !block->complete && block->more.Claim()) {
      session_.Claimed(1);
      out[i].outOfMemory = ReadOn(fd, block, keep == Keep::kForWalk);
    }
    if (block)
      Release(block);
    if (kept)
      out[i].fd = fd;
    else if (fd >= 0)
      batch_.Close(fd);
  }
}

bool NodeReader::ReadOn(int fd, WalkBlock* block, bool nearWalk) {
  for (;;) {
    WalkNode& more = block->more;
    RecordsRead read = ReadRecords(fd, buffer_, kRecordBytes, session_.EndMarked());
    if (!read.complete && (read.resume = lseek(fd, 0, SEEK_CUR)) < 0) {
      read.complete = true;
      read.error = errno;
    }
    more.block = MakeBlock(session_.Memory(), cursor_, std::string_view(buffer_, read.size), read,
                           block->withHidden, block->node);
    if (!more.block) {
      // Read again from the same place by whoever claims it next.
      lseek(fd, block->resume, SEEK_SET);
      session_.Unclaim(more);
      return true;
    }
    WalkBlock* next = more.block;
    more.statKnown = block->node && block->node->statKnown;
    if (more.statKnown)
      more.stat = block->node->stat;
    const bool offer = next->childCount > 0;
    if (offer)
      Retain(next);
    if (!session_.Publish(more)) {
      if (offer)
        Release(next);
      return false;
    }
    if (offer) {
      session_.OfferNodes(next, 0, nearWalk);
      Release(next);
    }
    // Where no other opening could read on cheaply, this one reads to the end.
    const bool room =
        !session_.ReadOnElsewhere() || (nearWalk ? session_.RoomNearWalk() : session_.RoomAhead());
    if (next->complete || !room || !next->more.Claim())
      return false;
    session_.Claimed(1);
    block = next;
  }
}
