// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/ReadWaitProbe.h"

#include <sys/resource.h>

namespace {

// The times this thread gave up the processor to wait in the kernel.
long SleepsOfThisThread() {
  rusage usage{};
  // On failure the count is 0, which never exceeds sleeps_, so Waited then reports no wait.
  if (getrusage(RUSAGE_THREAD, &usage) != 0)
    return 0;
  return usage.ru_nvcsw;
}

}  // namespace

ReadWaitProbe::ReadWaitProbe() : sleeps_(SleepsOfThisThread()) {}

void ReadWaitProbe::Start() {
  start_ = std::chrono::steady_clock::now();
}

void ReadWaitProbe::ForgetSleeps() {
  sleeps_ = SleepsOfThisThread();
}

std::chrono::microseconds ReadWaitProbe::Waited() {
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start_);
  if (took <= kSlowRead)
    return std::chrono::microseconds::zero();
  // The new count becomes the baseline, so a sleep is charged to one slow read only: with sleeps_
  // at 7 and a count of 9 this read slept, and the next slow one needs at least 10.
  const long sleeps = SleepsOfThisThread();
  const bool slept = sleeps > sleeps_;
  sleeps_ = sleeps;
  return slept ? took : std::chrono::microseconds::zero();
}
