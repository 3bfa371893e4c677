// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/FileWrites.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Three loops carry a whole buffer to a descriptor, resuming after short writes and retrying on
// EINTR. They differ in what surrounds the loop: nothing, a reservation before and a truncation
// and sync after, or a SIGPIPE guard and a poll with a time limit. A false result can come after
// part of the data has gone out.
constexpr int kStalledReaderMilliseconds = 3000;

// Holds back the SIGPIPE that a write to a FIFO without reader raises (it would
// end the program); the write fails with EPIPE instead. A SIGPIPE raised while
// held is taken away, one that was pending before is left alone.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    // Noted before blocking, so that the destructor can tell an older SIGPIPE from one raised by
    // the guarded writes.
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      // The zero timeout takes the pending signal without waiting. This has to precede restoring
      // the mask, which would otherwise deliver it.
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

}  // namespace

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR)
      continue;
    // A write of 0 bytes counts as failure, because retrying it could loop forever.
    if (n <= 0)
      return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool OverwriteInPlace(int fd, const char* data, size_t count) {
  const off_t size = static_cast<off_t>(count);
  // KEEP_SIZE leaves the file's length alone if a later step fails. An empty buffer skips the
  // call, as fallocate rejects a zero length.
  if (count > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP)
    return false;
  for (off_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, count - static_cast<size_t>(done), done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  // Cutting comes last: 10 new bytes over an old 25 leave 15 stale ones to drop.
  return ftruncate(fd, size) == 0 && fsync(fd) == 0;
}

bool WriteWithDeadline(int fd, const char* data, size_t count) {
  const SigpipeHeld held;
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n > 0) {
      data += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || errno != EAGAIN)
      return false;
    pollfd room{fd, POLLOUT, 0};
    int ready;
    do {
      // Each wait starts a new 3000 ms, so the limit applies to one stall and not to the whole
      // transfer.
      ready = poll(&room, 1, kStalledReaderMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      if (ready == 0)
        errno = ETIMEDOUT;
      return false;
    }
  }
  return true;
}
