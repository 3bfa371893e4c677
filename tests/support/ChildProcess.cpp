// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ChildProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

double InChildProcess(const std::function<double()>& measure) {
  int out[2];
  if (pipe(out) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (pid == 0) {
    const double value = measure();
    // No exit handlers: they belong to the parent's objects.
    _exit(write(out[1], &value, sizeof value) == sizeof value ? 0 : 1);
  }
  // The parent must drop its own write end before reading. While it held one, a child that died
  // without answering would leave read waiting for ever instead of returning 0.
  close(out[1]);
  double value = -1;
  if (read(out[0], &value, sizeof value) != sizeof value)
    value = -1;
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return value;
}

long PeakGrowthKb(const std::function<void()>& body) {
  // The peak is a high-water mark that does not fall, so memory body uses below a peak already
  // reached adds 0.
  return static_cast<long>(InChildProcess([&] {
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    body();
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    return static_cast<double>(after.ru_maxrss - before.ru_maxrss);
  }));
}
