// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SubdirectoryBatch.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <linux/openat2.h>

#include "host/fs/search/PlainSystemCalls.h"

namespace {

// io_uring_register's flag that names a ring by its registration (Linux 6.3).
constexpr unsigned kThroughRegisteredRing = 1U << 31;

// Takes down a ring reached only through its registration: the registration
// goes first where the kernel lets a ring name itself so, else with the
// thread. io_uring_queue_exit then finds no descriptor to close. Never fails.
void TakeDown(io_uring& ring) {
  io_uring_rsrc_update update{};
  update.offset = ring.enter_ring_fd;
  syscall(__NR_io_uring_register, ring.enter_ring_fd,
          IORING_UNREGISTER_RING_FDS | kThroughRegisteredRing, &update, 1);
  io_uring_queue_exit(&ring);
}

}  // namespace

SubdirectoryBatch::~SubdirectoryBatch() {
  CloseQueued();
  if (state_ == RingState::kUp)
    TakeDown(ring_);
}

void SubdirectoryBatch::RefuseRing() {
  if (state_ == RingState::kUp)
    TakeDown(ring_);
  state_ = RingState::kRefused;
}

bool SubdirectoryBatch::SetUpRing() {
  if (state_ != RingState::kUntried || PlainSystemCalls() || !UseOpenat2())
    return UsesRing();
  state_ = RingState::kRefused;
  io_uring_params params{};
  // One thread submits, and takes its completions when it asks.
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
  int result = io_uring_queue_init_params(2 * kMost, &ring_, &params);
  if (result == -EINVAL) {
    params = {};
    result = io_uring_queue_init_params(2 * kMost, &ring_, &params);
  }
  if (result == -EMFILE || result == -ENFILE) {
    state_ = RingState::kUntried;
    return false;
  }
  if (result != 0)
    return false;
  // Registered, the ring is reached without its descriptor, which goes.
  // A kernel that cannot (before Linux 5.18) reads with the plain calls.
  if (io_uring_register_ring_fd(&ring_) != 1) {
    io_uring_queue_exit(&ring_);
    return false;
  }
  close(ring_.ring_fd);
  ring_.ring_fd = -1;
  state_ = RingState::kUp;
  return true;
}

bool SubdirectoryBatch::UsesRing() const {
  return state_ == RingState::kUp && !PlainSystemCalls();
}

bool SubdirectoryBatch::Complete(size_t count, int* results) {
  int submitted;
  do {
    submitted = io_uring_submit(&ring_);
  } while (submitted == -EINTR);
  if (submitted < 0)
    return false;
  for (size_t reaped = 0; reaped < count;) {
    io_uring_cqe* cqe = nullptr;
    const int waited = io_uring_wait_cqe(&ring_, &cqe);
    if (waited == -EINTR)
      continue;
    if (waited < 0)
      return false;
    results[cqe->user_data] = cqe->res;
    io_uring_cqe_seen(&ring_, cqe);
    ++reaped;
  }
  return true;
}

void SubdirectoryBatch::Open(int parentFd, dev_t parentDevice, const char* const* names,
                             size_t count, OpenedSubdirectory* opened) {
  // One opening costs one call either way.
  if (count < 2 || !UsesRing()) {
    for (size_t i = 0; i < count; ++i)
      opened[i] = OpenSubdirectory(parentFd, parentDevice, names[i]);
    return;
  }
  how_ = NoLinksNoMounts();
  for (size_t i = 0; i < count; ++i) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    io_uring_prep_openat2(sqe, parentFd, names[i], &how_);
    io_uring_sqe_set_data64(sqe, i);
  }
  int results[kMost];
  if (!Complete(count, results)) {
    // Nothing tells which openings ran: give the ring up for good, before
    // any descriptor could be lost with it.
    RefuseRing();
    for (size_t i = 0; i < count; ++i)
      opened[i] = OpenSubdirectory(parentFd, parentDevice, names[i]);
    return;
  }
  bool unsupported = false;
  for (size_t i = 0; i < count; ++i) {
    if (results[i] == -EINVAL || results[i] == -EOPNOTSUPP || results[i] == -ENOSYS) {
      unsupported = true;
      opened[i] = OpenSubdirectory(parentFd, parentDevice, names[i]);
      continue;
    }
    opened[i] = ClassifyOpening(parentFd, parentDevice, names[i], results[i]);
  }
  if (unsupported) {
    // A kernel whose rings cannot open this way: the plain calls from now.
    RefuseRing();
  }
}

void SubdirectoryBatch::FetchRecords(const int* fds, size_t count) {
  if (count == 0 || !UsesRing())
    return;
  // A lookup that neither follows a link nor enters a mount, so that it
  // never asks another volume, which may hang.
  how_ = NoLinksNoMounts();
  how_.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  for (size_t i = 0; i < count; ++i) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    io_uring_prep_openat2(sqe, fds[i], kFetchName, &how_);
    io_uring_sqe_set_data64(sqe, i);
  }
  int results[kMost];
  if (!Complete(count, results)) {
    // Completions still due would be taken for those of the next batch, and
    // what they opened is not known: left open rather than risk another's.
    RefuseRing();
    return;
  }
  // Where an entry has the name after all, its lookup opened it.
  for (size_t i = 0; i < count; ++i) {
    if (results[i] >= 0)
      close(results[i]);
  }
}

void SubdirectoryBatch::Close(int fd) {
  if (closingCount_ == kMost)
    CloseQueued();
  closing_[closingCount_++] = fd;
}

size_t SubdirectoryBatch::CloseQueued() {
  const size_t count = closingCount_;
  closingCount_ = 0;
  if (count > 1 && UsesRing()) {
    for (size_t i = 0; i < count; ++i) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
      io_uring_prep_close(sqe, closing_[i]);
      io_uring_sqe_set_data64(sqe, i);
    }
    int results[kMost];
    if (!Complete(count, results)) {
      // Closing a descriptor twice could close another thread's: whatever
      // the ring did not report stays open rather than risk that.
      RefuseRing();
    }
    return count;
  }
  for (size_t i = 0; i < count; ++i)
    close(closing_[i]);
  return count;
}
