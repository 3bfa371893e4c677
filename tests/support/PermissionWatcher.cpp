// SPDX-License-Identifier: GPL-3.0-or-later
// The permission watcher of tests/support/SideProcess.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/SideProcess.h"

// Answers fanotify permission events on a folder: the kernel holds each opener until a response is
// written, and meanwhile the file's mode is read through the event's own descriptor. The ready
// byte goes up only once the mark is set, so that no opening after it is missed. The loop runs
// until down ends, and the report follows.
void PermissionWatcher(const char* folder, int up, int down) {
  const int watch = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (watch < 0 ||
      fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder) !=
          0 ||
      write(up, "r", 1) != 1)
    return;
  char report[512];
  size_t used = 0;
  int files = 0;
  pollfd ready[2] = {{watch, POLLIN, 0}, {down, POLLIN, 0}};
  while (poll(ready, 2, -1) > 0 && !(ready[1].revents & (POLLIN | POLLHUP))) {
    alignas(fanotify_event_metadata) char events[4096];
    const ssize_t size = read(watch, events, sizeof events);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
    for (ssize_t left = size; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      struct stat st {};
      if (event->fd >= 0 && fstat(event->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ++files;
        // Any bit for group or others counts: 0644 & 077 is 044, noted as "opened as 0644 ". That
        // is 15 characters and the terminating null, hence the 16.
        if ((st.st_mode & 077) != 0 && used + 16 < sizeof report)
          used += static_cast<size_t>(std::snprintf(report + used, sizeof report - used,
                                                    "opened as %04o ", st.st_mode & 07777));
      }
      // Every event gets its answer, regular file or not, or its opener would stay blocked.
      const fanotify_response allow{event->fd, FAN_ALLOW};
      if (write(watch, &allow, sizeof allow) != sizeof allow || close(event->fd) != 0)
        return;
    }
  }
  if (files == 0)
    used = static_cast<size_t>(std::snprintf(report, sizeof report, "saw no file opened"));
  if (write(up, report, used) != static_cast<ssize_t>(used))
    return;
}
