// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// A process beside a test's action, forked before it, that works while the
// action runs (where RunInChild runs an action itself). Its body writes one
// byte to `up` once it is set up, works until `down` reaches its end, and then
// writes its report to `up`: nothing when all went as it should, else what it
// saw.
class SideProcess {
 public:
  using Body = std::function<void(int up, int down)>;
  // A body that acts on a host path, as those below do.
  using PathBody = void (*)(const char* path, int up, int down);
  // Starts body and waits until it is set up or gone (see Ready). Throws
  // std::runtime_error when the pipes or the process cannot be made.
  explicit SideProcess(const Body& body);
  // Starts body on path, as above.
  SideProcess(PathBody body, const std::string& path);
  ~SideProcess();
  SideProcess(const SideProcess&) = delete;
  SideProcess& operator=(const SideProcess&) = delete;

  // Whether the body got set up; false when it gave up (the feature it needs
  // is missing here).
  bool Ready() const { return ready_; }

  // Ends the process's work and returns its report; empty on later calls.
  std::string Finish();

 private:
  pid_t pid_ = 0;
  int fromIt_ = -1;
  int toIt_ = -1;
  bool ready_ = false;
};

// Waits until `down` reaches its end: the body's cue to finish. Never fails.
void WaitForEnd(int down);
// Whether `down` has reached its end, without waiting: for a body that works
// in rounds. Never fails.
bool Ended(int down);

// Bodies for a SideProcess on a FIFO. Each gives up, unready, when it cannot
// open the FIFO with a buffer of one page.
// Holds the FIFO open for reading and never reads it.
void StalledReader(const char* path, int up, int down);
// Reads one byte of the FIFO and closes it.
void QuittingReader(const char* path, int up, int down);

// A body on a folder: holds every opening of a file in it until it has seen
// the file's mode at that moment, which is before its opener can change it.
// Reports the modes that let others in, or that it saw no file opened at all.
// Gives up, unready, where fanotify permission events are not available (they
// need root).
void PermissionWatcher(const char* folder, int up, int down);
