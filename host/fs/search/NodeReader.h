// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "host/fs/search/SubdirectoryBatch.h"
#include "host/fs/search/WalkMemory.h"
#include "host/fs/search/WalkNode.h"
#include "host/fs/search/WalkSession.h"

// Reads claimed nodes: opens them below their parent's directory, a batch at
// a time, classifies each from the descriptor opened, reads a plain
// directory's records into a block, and publishes. The walk's thread and the
// workers read nodes only this way, so that they agree on what a plain
// directory is; one reader is one thread's.
class NodeReader {
 public:
  // The records of one directory read ahead at most: a larger directory is
  // read on by the walk's thread when it gets there.
  // Small enough that a block of records of the shortest names, with a node
  // for each, fits WalkMemory::kLargestBlock.
  static constexpr size_t kRecordBytes = 24 * 1024;

  // Which read directories stay open for the caller: those with nodes of
  // their own, which the caller then reads itself (kForWalk), or reads as a
  // worker, holding a reference to their blocks and counting as holding them
  // open (kForWorker, WalkBlock::openBy). Either way the caller closes them
  // through the batch.
  enum class Keep { kNone, kForWalk, kForWorker };

  // What reading one node came to.
  struct Outcome {
    // The node's directory, left open for the caller to read below it, when
    // kept, and the node was published with nodes of its own; else -1.
    int fd = -1;
    // The node could not be read for want of memory, or of descriptors (the
    // process has none left): it was unclaimed.
    bool outOfMemory = false;
    bool outOfDescriptors = false;
  };

  // Reads into buffer (kRecordBytes, the caller's) and memory from session
  // as carver, opening and closing through batch (the calling thread's).
  NodeReader(WalkSession& session, SubdirectoryBatch& batch, char* buffer,
             WalkMemory::Carver carver)
      : session_(session), batch_(batch), buffer_(buffer), cursor_(carver) {}
  // Lets the cursor go.
  ~NodeReader();
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  // Reads count (at most SubdirectoryBatch::kMost) nodes that the caller
  // claimed, all children of the directory open as parentFd on parentDevice,
  // and publishes each; out gets what came of each. Where memory lacks
  // before the first is opened, none is: each is unclaimed, out of memory.
  // Every descriptor not kept is closed or queued for closing in the batch.
  // Blocks as long as the file system takes. Never throws.
  void Read(int parentFd, dev_t parentDevice, WalkNode* const* nodes, size_t count, Keep keep,
            Outcome* out);
  // Reads on in block's directory, open as fd and standing after block's
  // records, while the window has room: block's next records, claimed by the
  // caller, then the next after those, and so on, each published as it is
  // read and its nodes offered, as near the walk where it reads for the walk's
  // thread (nearWalk). Returns whether memory ran out. Never throws.
  bool ReadOn(int fd, WalkBlock* block, bool nearWalk);

 private:
  WalkSession& session_;
  SubdirectoryBatch& batch_;
  char* const buffer_;
  WalkMemory::Cursor cursor_;
};
