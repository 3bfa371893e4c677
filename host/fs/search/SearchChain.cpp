// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SearchChain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <thread>

#include "host/base/Exceptions.h"
#include "host/fs/DriveNames.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/PosixDirectory.h"
#include "host/fs/search/AttributeBits.h"
#include "host/fs/search/DirectoryRecords.h"
#include "host/fs/search/ForkGeneration.h"
#include "host/fs/search/SubdirectoryOpen.h"
#include "host/fs/search/WorkerCount.h"

namespace {

// Nodes read ahead at most, some megabytes. A worker that runs out of room
// waits, while the walk's thread reads near itself what the worker left far
// behind: a window of a thousand nodes cost a tenth of the listing's time.
// Workers that go down one top folder while the walk is in the one before it
// fill the window with what it reaches only later: on a tree of 111,110
// folders, 10 at each level, with 8,192 the walk's thread read 30,000-40,000
// folders itself in one listing of three (330-380 ms against 110-160 ms).
// 32,768 holds two top folders' worth, and near offers do the rest.
constexpr size_t kWindow = 32768;
// How long the walk's thread waits for workers to give their descriptors
// back: a worker between two reads does so at once, one inside a read that
// hangs never. At a walk's end, shorter: nothing waits for the root there.
constexpr std::chrono::milliseconds kGiveBackWait{500};
constexpr std::chrono::milliseconds kEndWait{20};
// Nodes taken or read between two looks at how many workers are wanted.
constexpr unsigned kTicksPerSizing = 128;
// Siblings the walk's thread reads itself while a worker reads the one it
// waits for.
constexpr size_t kHelpBatch = 4;

// Keeps what cannot be destroyed reachable, as memory in use: a forked
// child's parent's ring (destroying it would touch the parent's), a walk's
// session still held by a worker as the process ends.
void KeepAsItIs(const void* object) {
  static auto* kept = new std::vector<const void*>;
  kept->push_back(object);
}

[[noreturn]] void OutOfDescriptors() {
  throw EOutOfResources("Das System kann die Datei nicht öffnen.");
}

}  // namespace

SearchChain::~SearchChain() {
  // A walk still open as the process ends, or a forked child's parent's, and
  // the walks that workers still hold: their memory stays as it is, and so
  // does the ring of a parent.
  KeepAsItIs(reader_.release());
  KeepAsItIs(session_);
  for (WalkSession* session : ended_)
    KeepAsItIs(session);
  if (batchGeneration_ != ForkGeneration())
    KeepAsItIs(batch_.release());
}

bool SearchChain::HasSession() const {
  return session_ && sessionGeneration_ == ForkGeneration();
}

// --- the walk ---

void SearchChain::BeginWalk(const SearchLevel& root) {
  Walkers& walkers = Walkers::OfThisProcess();
  DestroyEnded();
  if (!batch_ || batchGeneration_ != ForkGeneration()) {
    // A forked child must not submit to its parent's ring: it leaves the
    // batch as it is, reachable, as memory in use.
    if (batch_)
      KeepAsItIs(batch_.release());
    batch_ = std::make_unique<SubdirectoryBatch>();
    buffer_ = std::make_unique_for_overwrite<char[]>(NodeReader::kRecordBytes);
    batchGeneration_ = ForkGeneration();
    cores_ = std::max(1u, std::thread::hardware_concurrency());
  }
  // Setting the ring up takes, for a moment, the descriptor kept for it.
  batch_->SetUpRing();
  // The workers' own descriptor of the root counts as one of theirs.
  const int rootFd = workerDescriptors_ > 1 ? fcntl(root.fd.get(), F_DUPFD_CLOEXEC, 0) : -1;
  session_ = new WalkSession(rootFd, root.stat, kWindow, rootFd >= 0 ? workerDescriptors_ - 1 : 0);
  sessionGeneration_ = ForkGeneration();
  rootLevel_ = &root;
  reader_ =
      std::make_unique<NodeReader>(*session_, *batch_, buffer_.get(), WalkMemory::Carver::kWalk);
  session_->Memory().Replenish();
  walkers.WorkFor(rootFd >= 0 ? session_ : nullptr);
  addressSpaceLeft_ = WorkerCount::AddressSpaceLeft();
  memoryAvailable_ = WorkerCount::MemoryAvailable();
  SizeWorkers(std::chrono::microseconds::zero());
}

void SearchChain::EndWalk() {
  if (!HasSession()) {
    // A forked child's parent's walk: left as it is, reachable.
    (void)reader_.release();
    ended_.push_back(session_);
    session_ = nullptr;
    return;
  }
  Walkers& walkers = Walkers::OfThisProcess();
  walkers.WorkFor(nullptr);
  session_->Close();
  // The root, once the workers let go: a worker between two reads does so
  // at once; where one is still inside a read, the root is closed with the
  // session, which waits for it.
  session_->ReclaimDescriptors(kEndWait);
  // A walk that ended holds no descriptor.
  batch_->CloseQueued();
  session_->Memory().Release(cursor_);
  reader_.reset();
  batch_->CloseQueued();
  // Workers may still finish a read for it.
  session_->Release();
  ended_.push_back(session_);
  session_ = nullptr;
  rootLevel_ = nullptr;
  DestroyEnded();
}

void SearchChain::DestroyEnded() {
  std::erase_if(ended_, [](WalkSession* session) {
    if (!session->Unreferenced())
      return false;
    delete session;
    return true;
  });
}

void SearchChain::SizeWorkers(std::chrono::microseconds wait) {
  size_t wanted = WorkerCount::Wanted(cores_, wait, kWindow, addressSpaceLeft_, memoryAvailable_);
  if (readAheadAsFor.count() > 0) {
    wanted = std::max(wanted, WorkerCount::Wanted(cores_, readAheadAsFor, kWindow,
                                                  addressSpaceLeft_, memoryAvailable_));
  }
  if (wanted > workersWanted_) {
    // More threads: look again at what the process may map.
    addressSpaceLeft_ = WorkerCount::AddressSpaceLeft();
    memoryAvailable_ = WorkerCount::MemoryAvailable();
  }
  workersWanted_ = wanted;
  Walkers::OfThisProcess().Want(wanted);
  session_->SetReadsWait(wait.count() > 0 || readAheadAsFor.count() > 0);
}

void SearchChain::Tick() {
  if (++ticks_ < kTicksPerSizing)
    return;
  ticks_ = 0;
  SizeWorkers(Walkers::OfThisProcess().TakeShortestWait());
  // Spares for the workers; those that ran out wait for them.
  if (session_->Memory().Replenish())
    session_->WakeWaiting();
}

void SearchChain::AwaitRead(const WalkNode& node) {
  if (session_->Memory().Replenish() && session_->MemoryWanted())
    session_->WakeWaiting();
  if (session_->WaitFor(node))
    sleptSinceRead_ = true;
}

void SearchChain::CountOwnRead(std::chrono::microseconds waited) {
  Walkers::OfThisProcess().CountRead(waited);
  ownReadsWait_ = waited.count() > 0;
  Tick();
}

// --- reading nodes ---

void SearchChain::ReadOwnNodes(SearchLevel& search, WalkNode* const* nodes, size_t count) {
  if (const int error = EnsureFd(search)) {
    // What cannot be reached cannot be classified: never a plain directory.
    for (size_t i = 0; i < count; ++i) {
      nodes[i]->error = error;
      session_->Publish(*nodes[i]);
    }
    return;
  }
  MakeRoom(&search, count);
  if (sleptSinceRead_) {
    waitProbe_.ForgetSleeps();
    sleptSinceRead_ = false;
  }
  NodeReader::Outcome out[SubdirectoryBatch::kMost];
  waitProbe_.Start();
  reader_->Read(search.fd.get(), search.stat.device, nodes, count, NodeReader::Keep::kForWalk, out);
  batch_->CloseQueued();
  for (size_t i = 0; i < count; ++i) {
    if (out[i].fd >= 0)
      search.ownReads.emplace_back(nodes[i], CountedFd(budget_, out[i].fd));
  }
  CountOwnRead(waitProbe_.Waited());
  bool outOfDescriptors = false;
  bool outOfMemory = false;
  for (size_t i = 0; i < count; ++i) {
    outOfDescriptors = outOfDescriptors || out[i].outOfDescriptors;
    outOfMemory = outOfMemory || out[i].outOfMemory;
    const WalkBlock* block = nodes[i]->block;
    if (!out[i].outOfDescriptors && !out[i].outOfMemory && block && block->childCount > 0 &&
        session_->OfferNodes(nodes[i]->block, 0, true)) {
      Walkers::OfThisProcess().WakeForOffers();
    }
  }
  // What was not read is unclaimed again: read once there is room.
  if (outOfDescriptors && !FreeSome(&search))
    OutOfDescriptors();
  if (outOfMemory && !session_->Memory().Replenish())
    throw std::bad_alloc();
}

void SearchChain::ResolveNode(SearchLevel& search, WalkNode& node) {
  for (;;) {
    switch (node.Seen()) {
      case WalkNode::kDone:
      case WalkNode::kDropped:
        return;
      case WalkNode::kUnclaimed:
        if (EnsureFd(search) != 0) {
          AwaitReader(node);
          break;
        }
        if (node.Claim()) {
          session_->Claimed(1);
          WalkNode* one = &node;
          ReadOwnNodes(search, &one, 1);
        }
        break;
      case WalkNode::kClaimed:
        // From the page cache, the walk's thread reads further siblings
        // itself meanwhile; where reads wait, it would only add to the
        // queue it waits in.
        if (!ownReadsWait_ && Help(search, node))
          break;
        AwaitRead(node);
        break;
    }
  }
}

void SearchChain::AwaitReader(WalkNode& node) {
  // The directory was swapped or moved since it was read: only a worker that
  // still holds it open can read its nodes now, and it claims each before
  // it lets the directory go. A worker's claim is no read yet: one short of
  // memory gives the node back unread, so the node is given up only once no
  // worker holds the directory, never because someone claimed it a moment.
  const WalkBlock& parent = *node.parent;
  session_->AwaitReader(&parent);
  while (parent.openBy.load(std::memory_order_acquire) > 0) {
    if (node.Seen() != WalkNode::kUnclaimed) {
      session_->AwaitReader(nullptr);
      return;
    }
    // The worker may wait for memory: only this thread brings more, and
    // where none is to be had, the worker cannot read the node either.
    if (!session_->Memory().Replenish()) {
      session_->AwaitReader(nullptr);
      throw std::bad_alloc();
    }
    session_->WakeWaiting();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  session_->AwaitReader(nullptr);
  if (node.Claim()) {
    session_->Claimed(1);
    node.error = ENOENT;
    session_->Publish(node);
  }
}

bool SearchChain::Help(SearchLevel& search, const WalkNode& node) {
  WalkBlock* block = search.block;
  if (!block || node.parent != block || EnsureFd(search) != 0)
    return false;
  WalkNode* claimed[kHelpBatch];
  size_t n = 0;
  for (uint32_t i = static_cast<uint32_t>(&node - block->children) + 1;
       i < block->childCount && n < kHelpBatch; ++i) {
    if (block->children[i].Claim())
      claimed[n++] = &block->children[i];
    else if (n > 0)
      break;
  }
  if (n == 0)
    return false;
  session_->Claimed(n);
  ReadOwnNodes(search, claimed, n);
  return true;
}

void SearchChain::Take(SearchLevel& search, WalkNode& node) {
  // Only the walk's thread moves a node on from done: it is no longer the
  // read-ahead's to drop.
  node.state.store(WalkNode::kDropped, std::memory_order_relaxed);
  session_->Settled();
  search.entryNode = nullptr;
  Tick();
}

CountedFd SearchChain::TakeOwnRead(SearchLevel& search, const WalkNode& node) {
  for (auto it = search.ownReads.begin(); it != search.ownReads.end(); ++it) {
    if (it->first == &node) {
      CountedFd fd = std::move(it->second);
      search.ownReads.erase(it);
      return fd;
    }
  }
  return {};
}

void SearchChain::PassEntry(SearchLevel& search) {
  if (search.entryNode) {
    TakeOwnRead(search, *search.entryNode);
    session_->DropNode(*search.entryNode);
    search.entryNode = nullptr;
  }
  search.entryFd.Close();
  search.examined = false;
  search.entryStat.reset();
}

int SearchChain::ReadNextBlock(SearchLevel& search) {
  WalkBlock* old = search.block;
  if (!old) {
    WalkBlock* first = nullptr;
    if (const int error = ReadBlock(search, first))
      return error;
    search.block = first;
    search.position = 0;
    search.nextChild = 0;
    Offer(search, *first);
    return 0;
  }
  // The next records: read ahead by a worker, or now by this thread.
  WalkNode& more = old->more;
  bool ownRead = false;
  for (bool done = false; !done;) {
    switch (more.Seen()) {
      case WalkNode::kDone:
      case WalkNode::kDropped:
        done = true;
        break;
      case WalkNode::kClaimed:
        AwaitRead(more);
        break;
      case WalkNode::kUnclaimed:
        if (const int error = EnsureFd(search))
          return error;
        if (!more.Claim())
          break;
        session_->Claimed(1);
        try {
          const int error = ReadBlock(search, more.block);
          if (error != 0) {
            session_->Unclaim(more);
            return error;
          }
        } catch (...) {
          session_->Unclaim(more);
          throw;
        }
        session_->Publish(more);
        ownRead = true;
        break;
    }
  }
  WalkBlock* next = more.block;
  if (!next)
    return ENOENT;
  // Taken: no longer the read-ahead's to drop.
  more.state.store(WalkNode::kDropped, std::memory_order_relaxed);
  session_->Settled();
  session_->DropBlock(old, search.nextChild);
  search.block = next;
  search.position = 0;
  search.nextChild = 0;
  if (!ownRead) {
    search.positioned = false;
    search.resume = next->resume;
  }
  Offer(search, *next, ownRead);
  return 0;
}

int SearchChain::ReadBlock(SearchLevel& search, WalkBlock*& block) {
  if (const int error = EnsureFd(search))
    return error;
  if (!search.positioned) {
    if (const int error =
            SeekRecords(search.fd.get(), search.resume, buffer_.get(), NodeReader::kRecordBytes))
      return error;
    search.positioned = true;
  }
  if (sleptSinceRead_) {
    waitProbe_.ForgetSleeps();
    sleptSinceRead_ = false;
  }
  waitProbe_.Start();
  RecordsRead read =
      ReadRecords(search.fd.get(), buffer_.get(), NodeReader::kRecordBytes, session_->EndMarked());
  CountOwnRead(waitProbe_.Waited());
  // Where a worker reads on, it starts here.
  if (!read.complete && (read.resume = lseek(search.fd.get(), 0, SEEK_CUR)) < 0) {
    read.complete = true;
    read.error = errno;
  }
  WalkNode* node = search.node             ? search.node
                   : &search == rootLevel_ ? session_->RootNode()
                                           : nullptr;
  const std::string_view records(buffer_.get(), read.size);
  const bool withHidden = (search.excluded & faHidden) == 0;
  WalkMemory& memory = session_->Memory();
  block = MakeBlock(memory, cursor_, records, read, withHidden, node);
  if (!block && memory.Replenish())
    block = MakeBlock(memory, cursor_, records, read, withHidden, node);
  if (!block)
    throw std::bad_alloc();
  return 0;
}

void SearchChain::Offer(const SearchLevel& search, WalkBlock& block, bool withNodes) {
  // A worker can open only what lies below the walk's root.
  const bool reachable = block.node && (search.node || &search == rootLevel_);
  bool offered = false;
  if (reachable && withNodes && block.childCount > 0)
    offered = session_->OfferNodes(&block, 0, true);
  // The directory's next records, while this thread goes through these:
  // where a worker's fresh opening can move to them.
  if (reachable && !block.complete && session_->ReadOnElsewhere() &&
      block.more.Seen() == WalkNode::kUnclaimed)
    offered = session_->OfferNodes(&block, WalkSession::Offer::kReadOn, true) || offered;
  if (offered)
    Walkers::OfThisProcess().WakeForOffers();
}

// --- descriptors ---

int SearchChain::EnsureFd(SearchLevel& search) {
  if (search.fd.IsOpen())
    return 0;
  std::vector<SearchLevel*> chain{&search};
  while (!chain.back()->fd.IsOpen()) {
    SearchLevel* up = chain.back()->parent;
    if (!up || !chain.back()->statKnown)
      return ENOENT;
    chain.push_back(up);
  }
  SearchLevel& top = *chain.back();
  const size_t steps = chain.size() - 1;
  CountedFd fd = Retrying(&top, [&] {
    return OpenStepsBelow(top.fd.get(), top.stat.device, steps, [&](size_t i) {
      const SearchLevel& level = *chain[steps - 1 - i];
      return PathStep{level.hostName.c_str(), IdentityOf(level.stat)};
    });
  });
  if (!fd.IsOpen())
    return errno;
  search.fd = std::move(fd);
  search.positioned = false;
  return 0;
}

template <typename Open>
CountedFd SearchChain::Retrying(const SearchLevel* keep, Open open) {
  MakeRoom(keep, 1);
  for (;;) {
    const int fd = open();
    if (fd >= 0)
      return CountedFd(budget_, fd);
    if (errno != EMFILE && errno != ENFILE)
      return {};
    if (!FreeSome(keep))
      OutOfDescriptors();
  }
}

bool SearchChain::FreeSome(const SearchLevel* keep) {
  if (HasSession() && !session_->GivingBack()) {
    Walkers::OfThisProcess().WorkFor(nullptr);
    if (session_->ReclaimDescriptors(kGiveBackWait))
      return true;
  }
  return FreeOne(keep);
}

void SearchChain::MakeRoom(const SearchLevel* keep, size_t count) {
  while (!budget_.Fits(count) && FreeOne(keep)) {
  }
}

bool SearchChain::FreeOne(const SearchLevel* keep) {
  // What the walk's thread read ahead itself goes first: it can be opened
  // again by name.
  for (SearchLevel* s : open_) {
    if (!s->ownReads.empty()) {
      s->ownReads.pop_back();
      return true;
    }
  }
  // Neither the outermost (nothing could reopen it) nor the innermost.
  if (open_.size() < 3)
    return false;
  const size_t candidates = open_.size() - 2;
  for (size_t n = 0; n < candidates; ++n) {
    const size_t i = 1 + (freeHint_ - 1 + n) % candidates;
    SearchLevel& s = *open_[i];
    if (&s == keep || !s.fd.IsOpen() || !s.statKnown)
      continue;
    if (s.positioned) {
      s.resume = lseek(s.fd.get(), 0, SEEK_CUR);
      s.positioned = false;
    }
    s.fd.Close();
    freeHint_ = i;
    return true;
  }
  return false;
}

// --- the searches ---

void SearchChain::Push(SearchLevel& search) {
  search.index = open_.size();
  open_.push_back(&search);
  if (session_)
    return;
  try {
    BeginWalk(search);
  } catch (...) {
    open_.pop_back();
    throw;
  }
}

void SearchChain::Remove(SearchLevel& search) {
  if (HasSession()) {
    PassEntry(search);
    if (search.block)
      session_->DropBlock(search.block, search.nextChild);
    if (search.node)
      Release(search.node->parent);
  }
  search.block = nullptr;
  search.node = nullptr;
  search.fd.Close();
  search.entryFd.Close();
  search.ownReads.clear();
  if (&search == rootLevel_)
    rootLevel_ = nullptr;
  if (!open_.empty() && open_.back() == &search) {
    open_.pop_back();
  } else {
    open_.erase(std::remove(open_.begin(), open_.end(), &search), open_.end());
    for (size_t i = 0; i < open_.size(); ++i) {
      open_[i]->index = i;
      if (open_[i]->parent == &search)
        open_[i]->parent = nullptr;
    }
  }
  if (open_.empty() && session_)
    EndWalk();
}

int SearchChain::OpenOutermost(std::string_view directoryText, SearchLevel& search) {
  if (open_.empty()) {
    const size_t share = DescriptorBudget::WalkShare(DescriptorBudget::OpenFileLimit());
    workerDescriptors_ = DescriptorBudget::ReadAheadShare(share);
    // One for setting up the ring of the walk's thread.
    budget_.SetLimit(share - workerDescriptors_ - 1);
  }
  const std::optional<AnsiString> expanded = ExpandDrivePath(AnsiString(directoryText));
  if (!expanded)
    return ENOENT;
  search.name.assign(directoryText);
  search.atDriveRoot = expanded->size() == 3;
  CountedFd fd;
  if (IsWorkingDirectory(*expanded)) {
    fd = Retrying(nullptr, [] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  } else {
    const std::optional<std::string> host = HostPathOf(*expanded);
    if (!host)
      return ENOENT;
    fd = Retrying(nullptr, [&] { return OpenDirectory(*host, O_RDONLY); });
  }
  if (!fd.IsOpen())
    return errno ? errno : ENOENT;
  const std::optional<struct statx> stx = StatxOfDescriptor(fd.get());
  if (!stx)
    return errno;
  search.stat = StatOf(*stx);
  search.statKnown = true;
  search.fd = std::move(fd);
  search.positioned = true;
  return 0;
}

int SearchChain::OpenChild(std::string_view name, SearchLevel& child) {
  SearchLevel& parent = *Innermost();
  // The current entry's name, unchanged by the drive form, is its host name
  // too; any other is turned back.
  const std::optional<std::string> host =
      name == parent.entryName ? std::optional<std::string>(name) : HostNameOf(name);
  if (!host)
    return ENOENT;
  child.parent = &parent;
  child.name.assign(name);
  child.hostName = *host;
  const bool current = parent.entryName == *host;
  if (current && parent.entryNode) {
    WalkNode& node = *parent.entryNode;
    ResolveNode(parent, node);
    const int error = node.error;
    const bool statKnown = node.statKnown;
    if (statKnown) {
      child.stat = node.stat;
      child.statKnown = true;
    }
    CountedFd own = TakeOwnRead(parent, node);
    if (error == 0 && node.block) {
      child.node = &node;
      child.block = node.block;
      child.resume = node.block->resume;
      // It may have read on already: it stands after whatever it read.
      child.fd = std::move(own);
      child.positioned = false;
      Retain(node.parent);
      Take(parent, node);
      Offer(child, *child.block, false);
      return 0;
    }
    Take(parent, node);
    if (error != 0)
      return error == EXDEV || error == ELOOP || error == ENOTDIR ? ENOENT : error;
    // Opened, not read: read-only, say, as a search may still enter it.
    if (const int e = EnsureFd(parent))
      return e;
    child.fd = Retrying(&parent, [&] {
      return ReopenSubdirectory(parent.fd.get(), parent.stat.device, host->c_str(),
                                IdentityOf(child.stat));
    });
    child.positioned = true;
    return child.fd.IsOpen() ? 0 : errno;
  }
  if (current && parent.entryFd.IsOpen() && parent.entryStat) {
    child.fd = std::move(parent.entryFd);
    child.stat = *parent.entryStat;
    child.statKnown = true;
    child.positioned = true;
    return 0;
  }
  if (const int e = EnsureFd(parent))
    return e;
  MakeRoom(&parent, 1);
  const OpenedSubdirectory opened =
      OpenSubdirectory(parent.fd.get(), parent.stat.device, host->c_str());
  if (opened.fd < 0)
    return opened.error == EXDEV || opened.error == ELOOP || opened.error == ENOTDIR ? ENOENT
                                                                                     : opened.error;
  CountedFd fd(budget_, opened.fd);
  // What the search looked at under that name must be what it enters.
  if (current && parent.examined && parent.entryStat &&
      IdentityOf(*parent.entryStat) != IdentityOf(opened.stat)) {
    return ENOENT;
  }
  child.fd = std::move(fd);
  child.stat = opened.stat;
  child.statKnown = true;
  child.positioned = true;
  return 0;
}

int SearchChain::Advance(SearchLevel& search) {
  PassEntry(search);
  for (;;) {
    if (!search.block || search.position >= search.block->recordsSize) {
      if (search.block && search.block->complete) {
        const int error = search.block->readError;
        return error ? error : ENOENT;
      }
      if (const int error = ReadNextBlock(search))
        return error;
      continue;
    }
    std::string_view rest = search.block->Records().substr(search.position);
    DirectoryRecord record;
    TakeRecord(rest, record);
    search.position = search.block->recordsSize - static_cast<uint32_t>(rest.size());
    WalkNode* node = MayBePlainSubdirectory(record, search.block->withHidden)
                         ? &search.block->children[search.nextChild++]
                         : nullptr;
    search.entryName = record.name;
    search.entryType = record.type;
    search.entryNode = node;
    if (search.atDriveRoot && search.IsDotEntry()) {
      PassEntry(search);
      continue;
    }
    if (search.excluded != 0) {
      SettledBits settled = Settled(search);
      if ((search.excluded & ~settled.mask) != 0)
        settled = SettleEntry(search);
      const int word = (search.excluded & ~settled.mask) == 0 ? settled.bits : ResolveWord(search);
      if ((word & search.excluded) != 0) {
        PassEntry(search);
        continue;
      }
    }
    return 0;
  }
}

SettledBits SearchChain::Settled(const SearchLevel& search) const {
  const WalkNode* node = search.entryNode;
  if (node && node->Seen() == WalkNode::kDone) {
    return WordFromOpening(search.entryName, search.entryType, node->error,
                           node->statKnown ? &node->stat : nullptr, search.stat.device);
  }
  return WordFromRead(search.entryName, search.entryType);
}

SettledBits SearchChain::SettleEntry(SearchLevel& search) {
  if (WalkNode* node = search.entryNode)
    ResolveNode(search, *node);
  return Settled(search);
}

int SearchChain::ResolveWord(SearchLevel& search) {
  if (search.IsDotEntry())
    return WordOfDotEntry(search.statKnown ? &search.stat.mode : nullptr);
  if (WalkNode* node = search.entryNode) {
    ResolveNode(search, *node);
    const SettledBits settled = Settled(search);
    if (settled.mask == ~0)
      return settled.bits;
  }
  const EntryStat* stat = EntryStatOf(search);
  bool linkToDirectory = false;
  if (stat && S_ISLNK(stat->mode) && EnsureFd(search) == 0) {
    struct stat target {};
    linkToDirectory = fstatat(search.fd.get(), search.entryName.data(), &target, 0) == 0 &&
                      S_ISDIR(target.st_mode);
  }
  return WordOfEntry(search.entryName, search.entryType, stat, linkToDirectory,
                     search.statKnown ? &search.stat.device : nullptr);
}

const EntryStat* SearchChain::EntryStatOf(SearchLevel& search) {
  if (search.examined)
    return search.entryStat ? &*search.entryStat : nullptr;
  WalkNode* node = search.entryNode;
  if (node) {
    ResolveNode(search, *node);
    if (node->statKnown && node->error != EXDEV)
      return &node->stat;
  }
  search.examined = true;
  if (EnsureFd(search) != 0)
    return nullptr;
  const char* name = search.entryName.data();
  if (!node && !search.IsDotEntry() &&
      (search.entryType == DT_DIR || search.entryType == DT_UNKNOWN)) {
    // A directory is looked at through what opening it gives, and kept open
    // for a search of it: what was looked at is what is read.
    MakeRoom(&search, 1);
    const OpenedSubdirectory opened = OpenSubdirectory(search.fd.get(), search.stat.device, name);
    if (opened.fd >= 0)
      search.entryFd = CountedFd(budget_, opened.fd);
    if (opened.fd >= 0 || (opened.statKnown && opened.error != EXDEV)) {
      search.entryStat = opened.stat;
      return &*search.entryStat;
    }
  }
  // A link is looked at as a link, never as what it points at.
  struct statx stx {};
  if (statx(search.fd.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWalkStatxFields, &stx) !=
      0) {
    return nullptr;
  }
  search.entryStat = StatOf(stx);
  return &*search.entryStat;
}
