// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "StartChild.h"

// Runs other programs for the benchmark, either timing them with their standard output discarded
// or collecting what they print. Both ways wait for the child through the same check, and any
// failure ends the whole process with status 1, so a caller gets a result only from a command that
// exited with 0.
extern char** environ;

namespace {

[[noreturn]] void Fail(const std::vector<std::string>& command, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", CommandLine(command).c_str(), what.c_str());
  std::exit(1);
}

// Waits for pid, which runs command, and fails the run unless it exits with 0.
void ExpectSuccess(pid_t pid, const std::vector<std::string>& command) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      Fail(command, std::string("cannot wait for it: ") + std::strerror(errno));
  }
  // Checked before the exit status, which means nothing for a killed child: after signal 9,
  // WEXITSTATUS would give 0 and pass for success.
  if (WIFSIGNALED(status))
    Fail(command, std::string("ended by signal ") + strsignal(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0)
    Fail(command, "exited with status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace

double TimeCommand(const std::vector<std::string>& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected, so the command's error messages still appear.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // posix_spawn starts the walker without copying this large process first,
  // so the time is the walker's own.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (failure != 0)
    Fail(command, std::string("cannot run it: ") + std::strerror(failure));
  ExpectSuccess(pid, command);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string CommandOutput(const std::vector<std::string>& command) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    Fail(command, std::string("cannot make a pipe: ") + std::strerror(errno));
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string error;
  const pid_t pid = StartChild(command, null, out[1], error);
  close(null);
  // While this process holds the write end, read never reports the end of the output and the loop
  // below would hang.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    Fail(command, error);
  }
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      output.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      Fail(command, std::string("cannot read its output: ") + std::strerror(errno));
  }
  close(out[0]);
  // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
  ExpectSuccess(pid, command);
  return output;
}

std::string CommandLine(const std::vector<std::string>& command) {
  std::string line;
  // Words are joined without quoting, so one containing spaces looks like several.
  for (const std::string& word : command)
    line += (line.empty() ? "" : " ") + word;
  return line;
}
