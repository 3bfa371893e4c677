// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

#include <QByteArray>

// How a child that RunInChild started ended.
enum class ChildEnding {
  kReturned,    // its body returned and the child exited cleanly
  kThrew,       // its body threw
  kExited,      // it exited otherwise: before its body returned, or failing afterwards
  kSignalled,   // a signal ended it
  kHung,        // it ran past the watchdog and was killed
  kNotStarted,  // no pipe or no process could be made for it
};

struct ChildOutcome {
  ChildEnding ending = ChildEnding::kNotStarted;
  // The exit status (kExited), the signal (kSignalled) or the errno
  // (kNotStarted); 0 otherwise.
  int code = 0;
  // What the body returned, or the text of what it threw; as much of it as
  // came before the child ended.
  QByteArray output;

  // The ending in words, for a failed check. Never fails.
  QByteArray Why() const;
};

struct ChildOptions {
  // A child still running after this long hangs: it is killed.
  std::chrono::seconds watchdog{60};
  // Runs before a hung child is killed, to free what it waits for in the
  // kernel: a process stuck on a hung file system outlives SIGKILL.
  std::function<void()> release;
  // Whether the child ends through exit(), running the exit handlers and
  // static destructors it inherited, as a test of them needs. By default it
  // ends at once: those belong to the objects of the parent.
  bool runExitHandlers = false;
  // Where set, the child stops before its body for the parent to trace it
  // (ptrace), and trace(pid) runs in the parent as its tracer in place of the
  // watchdog: it steps the child until it has ended, and returns waitpid's
  // status for that end. A child that may not be traced here ends
  // kNotStarted, with the errno of its asking.
  std::function<int(pid_t)> trace;
};

// Runs body in a forked child process, so that a crash, a hang or what it
// changes in the process (limits, memory, threads) stays there, and returns
// how the child ended with what body returned, as bytes. Never throws; a
// child that cannot be started is reported as kNotStarted.
ChildOutcome RunInChild(const std::function<QByteArray()>& body, const ChildOptions& options = {});

// The growth of the peak memory (resident set) of a child process while body
// runs in it, in KiB. Returns -1 when it cannot be measured.
long PeakGrowthKb(const std::function<void()>& body);
