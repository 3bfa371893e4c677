// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/RemovalOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler reads: plain data, published by the armed flag.
int armedFolder = -1;
char armedName[64];
std::atomic<bool> armed{false};
struct sigaction previous[std::size(kSignals)];

void RemoveAndPassOn(int signal) {
  if (armed.exchange(false, std::memory_order_acquire))
    unlinkat(armedFolder, armedName, 0);
  // The signal is blocked while this runs; raised again, it meets the action
  // that stood before once this returns.
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal)
      sigaction(signal, &previous[i], nullptr);
  }
  raise(signal);
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current {};
      if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      previous[i] = current;
      struct sigaction removal {};
      removal.sa_handler = RemoveAndPassOn;
      sigemptyset(&removal.sa_mask);
      removal.sa_flags = SA_RESTART;
      sigaction(kSignals[i], &removal, nullptr);
    }
  });
}

}  // namespace

void ArmRemovalOnSignal(int folder, const char* name) {
  InstallOnce();
  armed.store(false, std::memory_order_relaxed);
  armedFolder = folder;
  std::strncpy(armedName, name, sizeof armedName - 1);
  armed.store(true, std::memory_order_release);
}

void DisarmRemovalOnSignal() {
  armed.store(false, std::memory_order_release);
}
