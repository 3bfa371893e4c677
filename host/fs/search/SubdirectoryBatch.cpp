// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SubdirectoryBatch.h"

#include <unistd.h>

#include <cerrno>
#include <linux/openat2.h>

#include "host/fs/search/PlainSystemCalls.h"

SubdirectoryBatch::~SubdirectoryBatch() {
  Release();
}

void SubdirectoryBatch::Release() {
  CloseQueued();
  if (state_ == RingState::kUp)
    io_uring_queue_exit(&ring_);
  if (state_ != RingState::kRefused)
    state_ = RingState::kUntried;
}

bool SubdirectoryBatch::UsesRing() {
  if (state_ == RingState::kUntried && ringAllowed_) {
    state_ = RingState::kRefused;
    if (!PlainSystemCalls() && UseOpenat2()) {
      io_uring_params params{};
      // One thread submits, and takes its completions when it asks.
      params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
      int result = io_uring_queue_init_params(2 * kMost, &ring_, &params);
      if (result == -EINVAL) {
        params = {};
        result = io_uring_queue_init_params(2 * kMost, &ring_, &params);
      }
      if (result == 0)
        state_ = RingState::kUp;
      else if (result == -EMFILE || result == -ENFILE)
        state_ = RingState::kUntried;
    }
  }
  return state_ == RingState::kUp;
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
    io_uring_queue_exit(&ring_);
    state_ = RingState::kRefused;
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
    io_uring_queue_exit(&ring_);
    state_ = RingState::kRefused;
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
      io_uring_queue_exit(&ring_);
      state_ = RingState::kRefused;
    }
    return count;
  }
  for (size_t i = 0; i < count; ++i)
    close(closing_[i]);
  return count;
}
