// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <QDeadlineTimer>

namespace {

// The first byte the child sends: whether what follows is what its body
// returned or the text of what it threw.
constexpr char kReturnedTag = 'R';
constexpr char kThrewTag = 'T';
// Or, for a child to be traced that may not be: the errno, as text.
constexpr char kNotTracedTag = 'N';

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

[[noreturn]] void RunAndEnd(const std::function<QByteArray()>& body, const ChildOptions& options,
                            int out) {
  if (options.trace) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      const QByteArray error = kNotTracedTag + QByteArray::number(errno);
      WriteAll(out, error.constData(), error.size());
      _exit(1);
    }
    raise(SIGSTOP);  // until the tracer has set itself up
  }
  char tag = kReturnedTag;
  QByteArray output;
  try {
    output = body();
  } catch (const std::exception& e) {
    tag = kThrewTag;
    output = e.what();
  } catch (...) {
    tag = kThrewTag;
    output = "an exception of no standard type";
  }
  const bool sent = WriteAll(out, &tag, 1) && WriteAll(out, output.constData(), output.size());
  close(out);
  if (options.runExitHandlers)
    std::exit(sent ? 0 : 1);
  _exit(sent ? 0 : 1);
}

// Reads from until its end into bytes. Returns false when deadline passes first.
bool ReadToEnd(int from, const QDeadlineTimer& deadline, QByteArray& bytes) {
  for (;;) {
    pollfd ready{from, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(deadline.remainingTime()));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      return false;
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return true;
    bytes.append(buffer, n);
  }
}

// Reaps pid into status. Returns false when deadline passes first.
bool ReapBy(pid_t pid, const QDeadlineTimer& deadline, int& status) {
  for (;;) {
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
      return true;
    if ((reaped < 0 && errno != EINTR) || deadline.hasExpired())
      return false;
    usleep(5'000);
  }
}

}  // namespace

QByteArray ChildOutcome::Why() const {
  switch (ending) {
    case ChildEnding::kReturned:
      return "the child returned";
    case ChildEnding::kThrew:
      return "the child threw: " + output;
    case ChildEnding::kExited:
      return "the child exited with status " + QByteArray::number(code);
    case ChildEnding::kSignalled:
      return QByteArray("the child was ended by signal ") + strsignal(code);
    case ChildEnding::kHung:
      return "the child hung";
    case ChildEnding::kNotStarted:
      return QByteArray("the child could not be started: ") + std::strerror(code);
  }
  return "the child ended in an unknown way";
}

ChildOutcome RunInChild(const std::function<QByteArray()>& body, const ChildOptions& options) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0)
    return {ChildEnding::kNotStarted, errno, {}};
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(channel[0]);
    close(channel[1]);
    return {ChildEnding::kNotStarted, error, {}};
  }
  if (pid == 0) {
    close(channel[0]);
    RunAndEnd(body, options, channel[1]);
  }
  close(channel[1]);
  int status = 0;
  bool reaped = false;
  if (options.trace) {
    status = options.trace(pid);
    reaped = true;
  }
  const QDeadlineTimer deadline{options.watchdog};
  QByteArray received;
  const bool ended = ReadToEnd(channel[0], deadline, received);
  close(channel[0]);
  ChildOutcome outcome;
  outcome.output = received.mid(1);
  if (received.startsWith(kNotTracedTag)) {
    outcome.ending = ChildEnding::kNotStarted;
    outcome.code = outcome.output.toInt();
    outcome.output.clear();
  } else if (!ended || !(reaped || ReapBy(pid, deadline, status))) {
    if (options.release)
      options.release();
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    outcome.ending = ChildEnding::kHung;
  } else if (WIFSIGNALED(status)) {
    outcome.ending = ChildEnding::kSignalled;
    outcome.code = WTERMSIG(status);
  } else if (received.startsWith(kThrewTag)) {
    outcome.ending = ChildEnding::kThrew;
  } else if (received.startsWith(kReturnedTag) && WEXITSTATUS(status) == 0) {
    outcome.ending = ChildEnding::kReturned;
  } else {
    outcome.ending = ChildEnding::kExited;
    outcome.code = WEXITSTATUS(status);
  }
  return outcome;
}

long PeakGrowthKb(const std::function<void()>& body) {
  ChildOptions options;
  options.watchdog = std::chrono::minutes(10);  // deep walks under the sanitizers take minutes
  const ChildOutcome child = RunInChild(
      [&] {
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        body();
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        return QByteArray::number(after.ru_maxrss - before.ru_maxrss);
      },
      options);
  bool number = false;
  const long growth = child.output.toLong(&number);
  return child.ending == ChildEnding::kReturned && number ? growth : -1;
}
