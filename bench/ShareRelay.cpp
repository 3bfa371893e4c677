// SPDX-License-Identifier: GPL-3.0-or-later
// Stands between a client on its standard input and output and a server that
// it starts, and delays every byte by the same time each way, as a network
// link's latency does. Each chunk is stamped when it arrives and passed on at
// that time plus the delay, so that many messages are on the way at once, as
// on a network. Ends when either side closes or the server ends, with the
// server's failure or its own reported on standard error and status 1.
//
//   viduviza_share_relay --delay-ms D -- SERVER [ARGS...]
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StartChild.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "viduviza_share_relay: %s\n", message.c_str());
  // The relay's threads may still block in reads: end without destructors.
  _exit(1);
}

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntil(long long ns) {
  const timespec due{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
}

// Writes all of bytes; returns 0, or the errno of the write that failed.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR)
      return errno;
    if (n > 0)
      done += n;
  }
  return 0;
}

// How a direction ended: its source closed, its sink stopped reading, or a
// read or write failed.
enum class End { kSourceClosed, kSinkClosed, kFailed };

// Where a direction reports that it ended; the first report counts.
class Ending {
 public:
  void Report(End how, const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      ended_ = true;
      how_ = how;
      error_ = error;
    }
    changed_.notify_all();
  }

  // Waits for the first report; returns how it ended, with the failure's
  // message for End::kFailed.
  End Wait(std::string& error) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
    error = error_;
    return how_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  End how_ = End::kFailed;
  std::string error_;
};

// One direction: what arrives on from leaves on to delayNs later, in order.
// A reader thread stamps the chunks, a writer thread sends them when due.
// When the direction ends, to is closed and onEnd told how.
class DelayedPipe {
 public:
  using OnEnd = std::function<void(End, const std::string&)>;

  DelayedPipe(int from, int to, long long delayNs, const char* source, const char* sink,
              OnEnd onEnd)
      : from_(from),
        to_(to),
        delayNs_(delayNs),
        source_(source),
        sink_(sink),
        onEnd_(std::move(onEnd)) {}

  // Starts both threads; they end when the direction does.
  void Start() {
    std::thread([this] { Read(); }).detach();
    std::thread([this] { Write(); }).detach();
  }

 private:
  struct Chunk {
    long long due;
    std::string bytes;
  };

  void Read() {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = read(from_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR)
        continue;
      const long long due = NowNs() + delayNs_;
      std::lock_guard lock(mutex_);
      if (n > 0) {
        queue_.push_back({due, std::string(buffer.data(), n)});
      } else {
        closed_ = true;
        if (n < 0)
          readError_ = std::string("cannot read from ") + source_ + ": " + std::strerror(errno);
      }
      arrived_.notify_one();
      if (n <= 0)
        return;
    }
  }

  // Sends every chunk that is due in one write, so that a burst of small
  // messages costs the receiver one wake-up.
  void Write() {
    for (;;) {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, [this] { return !queue_.empty() || closed_; });
      if (queue_.empty()) {
        close(to_);
        onEnd_(readError_.empty() ? End::kSourceClosed : End::kFailed, readError_);
        return;
      }
      const long long due = queue_.front().due;
      lock.unlock();
      SleepUntil(due);
      const long long now = NowNs();
      std::string bytes;
      lock.lock();
      while (!queue_.empty() && queue_.front().due <= now) {
        bytes += queue_.front().bytes;
        queue_.pop_front();
      }
      lock.unlock();
      if (const int error = WriteAll(to_, bytes)) {
        close(to_);
        if (error == EPIPE)
          onEnd_(End::kSinkClosed, "");
        else
          onEnd_(End::kFailed,
                 std::string("cannot write to ") + sink_ + ": " + std::strerror(error));
        return;
      }
    }
  }

  const int from_;
  const int to_;
  const long long delayNs_;
  const char* const source_;
  const char* const sink_;
  const OnEnd onEnd_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Chunk> queue_;
  bool closed_ = false;
  std::string readError_;
};

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const double delayMs = argc > 2 ? std::strtod(argv[2], &end) : -1;
  if (argc < 5 || std::strcmp(argv[1], "--delay-ms") != 0 || end == argv[2] || *end != '\0' ||
      !std::isfinite(delayMs) || delayMs < 0 || std::strcmp(argv[3], "--") != 0) {
    Fail("usage: viduviza_share_relay --delay-ms D -- SERVER [ARGS...]");
  }
  // The default slack of 50 µs would stretch every short sleep.
  prctl(PR_SET_TIMERSLACK, 1);

  int toServer[2];
  int fromServer[2];
  if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0)
    Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  std::string error;
  const pid_t server = StartChild(std::vector<std::string>(argv + 4, argv + argc), toServer[0],
                                  fromServer[1], error);
  if (server < 0)
    Fail(error);
  close(toServer[0]);
  close(fromServer[1]);
  // A side that closes shows as EPIPE from write, not as a signal.
  signal(SIGPIPE, SIG_IGN);

  const long long delayNs = std::llround(delayMs * 1e6);
  // The relay ends with the answers' direction: when the server has closed
  // its output, or the client has stopped reading. The requests' direction
  // closes the server's input when the client closes its output, and then
  // the server ends; it only reports failures.
  Ending ending;
  DelayedPipe up(0, toServer[1], delayNs, "the client", "the server",
                 [&ending](End how, const std::string& message) {
                   if (how == End::kFailed)
                     ending.Report(how, message);
                 });
  DelayedPipe down(fromServer[0], 1, delayNs, "the server", "the client",
                   [&ending](End how, const std::string& message) { ending.Report(how, message); });
  up.Start();
  down.Start();
  const End how = ending.Wait(error);
  if (how == End::kFailed)
    Fail(error);
  // A client that no longer reads has gone: nobody needs the server now.
  if (how == End::kSinkClosed)
    kill(server, SIGTERM);
  int status = 0;
  while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
  if (how == End::kSinkClosed)
    _exit(0);
  if (WIFSIGNALED(status))
    Fail(std::string(argv[4]) + " was killed by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0)
    Fail(std::string(argv[4]) + " ended with status " + std::to_string(WEXITSTATUS(status)));
  _exit(0);
}
