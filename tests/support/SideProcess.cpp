// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SideProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

SideProcess::SideProcess(PathBody body, const std::string& path)
    : SideProcess([body, path](int up, int down) { body(path.c_str(), up, down); }) {}

SideProcess::SideProcess(const Body& body) {
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0)
    throw std::runtime_error("setting up: pipes");
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("setting up: fork");
  if (pid_ == 0) {
    // The child has to drop its copy of down's write end: while that stayed open, down would never
    // reach its end and WaitForEnd would block forever.
    close(up[0]);
    close(down[1]);
    body(up[1], down[0]);
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // With this copy gone, a body that returns without writing ends the read below with 0, so ready_
  // becomes false.
  close(up[1]);
  close(down[0]);
  fromIt_ = up[0];
  toIt_ = down[1];
  char byte;
  ready_ = read(fromIt_, &byte, 1) == 1;
}

SideProcess::~SideProcess() {
  Finish();
  close(fromIt_);
}

std::string SideProcess::Finish() {
  std::string report;
  if (pid_ <= 0)
    return report;
  // This is the body's cue, so it comes before the loop, which reads until the child closes up.
  close(toIt_);
  char buffer[512];
  for (ssize_t n; (n = read(fromIt_, buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  kill(pid_, SIGKILL);  // in case it did not end by itself
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
  return report;
}

void WaitForEnd(int down) {
  char byte;
  while (read(down, &byte, 1) > 0) {
  }
}

bool Ended(int down) {
  pollfd ready{down, POLLIN, 0};
  return poll(&ready, 1, 0) != 0;
}
