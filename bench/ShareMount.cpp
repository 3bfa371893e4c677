// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "StartChild.h"

namespace {

const char kServer[] = "/usr/lib/openssh/sftp-server";

// The share that std::exit unmounts, and the process that mounted it: a
// forked child that exits must leave its parent's share alone.
ShareMount* live = nullptr;
pid_t liveOwner = 0;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "share: %s\n", message.c_str());
  std::exit(1);
}

// Whether a file system is mounted at path and answers: path lies on another
// device than its parent.
bool AnswersAt(const std::string& path) {
  struct stat self;
  struct stat parent;
  return stat(path.c_str(), &self) == 0 &&
         stat(path.substr(0, path.rfind('/')).c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

// Whether a file system is mounted at path, one that answers or a FUSE mount
// whose daemon has gone.
bool IsMountPoint(const std::string& path) {
  struct stat self;
  return AnswersAt(path) || (stat(path.c_str(), &self) != 0 && errno == ENOTCONN);
}

// Runs command with no input and its output thrown away; returns whether it
// succeeded.
bool Run(const std::vector<std::string>& command) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::string error;
  const pid_t pid = StartChild(command, null, null, error);
  close(null);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Moves the working directory out of folder when it lies there: a process
// that works in a share keeps it busy.
void Leave(const std::string& folder) {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  const std::string working = cwd ? cwd.get() : "";
  if (working == folder || working.rfind(folder + "/", 0) == 0)
    (void)!chdir(folder.substr(0, folder.rfind('/')).c_str());
}

void Unmount(const std::string& mountPoint, bool lazily) {
  if (!Run({"fusermount3", lazily ? "-uz" : "-u", mountPoint}))
    Run({"umount", "-l", mountPoint});
}

// Waits a few seconds for a child to end by itself, then ends it.
void Reap(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0)
      return;
    usleep(10000);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

ShareMount::ShareMount(const std::string& folder, const std::string& mountPoint,
                       const std::string& relay, double delayMs, const std::string& cacheOptions)
    : mountPoint_(mountPoint) {
  if (IsMountPoint(mountPoint)) {
    std::fprintf(stderr, "share: removing the share an earlier run left at %s\n",
                 mountPoint.c_str());
    Unmount(mountPoint, true);
  }
  if (mkdir(mountPoint.c_str(), 0755) != 0 && errno != EEXIST)
    Fail("cannot make " + mountPoint + ": " + std::strerror(errno));

  // sshfs's requests go to the relay's input, the relay's output to sshfs.
  int requests[2];
  int answers[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
    Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  char delay[32];
  std::snprintf(delay, sizeof delay, "%g", delayMs);
  std::string error;
  relay_ = StartChild({relay, "--delay-ms", delay, "--", kServer}, requests[0], answers[1], error);
  if (relay_ > 0) {
    sshfs_ =
        StartChild({"sshfs", "-f", "-o", "passive,ro," + cacheOptions, ":" + folder, mountPoint},
                   answers[0], requests[1], error);
  }
  for (int fd : {requests[0], requests[1], answers[0], answers[1]})
    close(fd);
  live = this;
  liveOwner = getpid();
  static const bool hooked = std::atexit(ReleaseAtExit) == 0;
  if (!hooked)
    Fail("cannot register the share's removal at exit");
  if (sshfs_ < 0)
    Fail(error);

  for (int i = 0; i < 1000; ++i) {
    if (AnswersAt(mountPoint))
      return;
    if (waitpid(sshfs_, nullptr, WNOHANG) != 0 || waitpid(relay_, nullptr, WNOHANG) != 0)
      Fail("sshfs or the relay ended before the share at " + mountPoint + " appeared");
    usleep(10000);
  }
  kill(sshfs_, SIGTERM);
  kill(relay_, SIGTERM);
  Fail("the share at " + mountPoint + " did not appear within ten seconds");
}

ShareMount::~ShareMount() {
  Release();
}

bool ShareMount::Answers() const {
  return AnswersAt(mountPoint_);
}

void ShareMount::ReleaseAtExit() {
  if (live && getpid() == liveOwner)
    live->Release();
}

void ShareMount::Release() {
  if (IsMountPoint(mountPoint_)) {
    Leave(mountPoint_);
    Unmount(mountPoint_, false);
  }
  for (pid_t* child : {&sshfs_, &relay_}) {
    if (*child > 0)
      Reap(*child);
    *child = -1;
  }
  live = nullptr;
}
