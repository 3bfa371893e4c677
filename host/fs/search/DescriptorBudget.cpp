// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/DescriptorBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

// Works out how many descriptors a walk and its read-ahead may hold, and keeps the held count
// right as descriptors change hands: a limit of 1024 gives the walk 512, of which the read-ahead
// gets 128.
size_t DescriptorBudget::WalkShare(size_t openFileLimit) {
  const size_t limit = openFileLimit == 0 ? 2048 : openFileLimit;
  return std::max<size_t>(8, limit / 2);
}

size_t DescriptorBudget::OpenFileLimit() {
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
    return 0;
  return files.rlim_cur;
}

size_t DescriptorBudget::ReadAheadShare(size_t walkShare) {
  return std::min(kReadAheadMax, walkShare / 4);
}

CountedFd::CountedFd(DescriptorBudget& budget, int fd) : budget_(&budget), fd_(fd) {
  ++budget_->held_;
}

// The count stays as it is, since the descriptor only changes owner; other keeps -1, so its
// destructor closes nothing.
CountedFd::CountedFd(CountedFd&& other) noexcept
    : budget_(other.budget_), fd_(std::exchange(other.fd_, -1)) {}

CountedFd& CountedFd::operator=(CountedFd&& other) noexcept {
  if (this != &other) {
    // Must come before budget_ is replaced, so that the old descriptor is uncounted from the
    // budget that counted it.
    Close();
    budget_ = other.budget_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void CountedFd::CloseHeld() {
  close(fd_);
  fd_ = -1;
  --budget_->held_;
}
