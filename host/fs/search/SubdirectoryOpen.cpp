// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/search/SubdirectoryOpen.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <linux/openat2.h>

#include "host/fs/search/PlainSystemCalls.h"

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr unsigned long long kNoLinksNoMounts =
    RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;

// Cleared once the kernel says it has no openat2, or may not be asked.
std::atomic<bool> g_kernelHasOpenat2 = true;

// openat2 with resolve; -1 and ENOSYS where the kernel has none or a
// system-call filter refuses it with EPERM. Rights refuse a directory with
// EACCES; where a security tool says EPERM instead, the plain calls meet the
// same refusal.
int Openat2(int dirFd, const char* path, unsigned long long resolve) {
  open_how how{};
  how.flags = kDirectoryFlags;
  how.resolve = resolve;
  const long fd = syscall(SYS_openat2, dirFd, path, &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    g_kernelHasOpenat2.store(false, std::memory_order_relaxed);
    errno = ENOSYS;
  }
  return static_cast<int>(fd);
}

// Whether fd is the directory expected; closes it when not.
int Checked(int fd, const DirectoryIdentity& expected) {
  if (fd < 0)
    return -1;
  const std::optional<struct statx> stx = StatxOfDescriptor(fd);
  if (!stx || IdentityOf(StatOf(*stx)) != expected) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

}  // namespace

bool UseOpenat2() {
  return !PlainSystemCalls() && g_kernelHasOpenat2.load(std::memory_order_relaxed);
}

open_how NoLinksNoMounts() {
  open_how how{};
  how.flags = kDirectoryFlags;
  how.resolve = kNoLinksNoMounts;
  return how;
}

OpenedSubdirectory OpenSubdirectory(int parentFd, dev_t parentDevice, const char* name) {
  const bool resolved = UseOpenat2();
  int fd = resolved ? Openat2(parentFd, name, kNoLinksNoMounts) : -1;
  if (!resolved || (fd < 0 && errno == ENOSYS))
    fd = openat(parentFd, name, kDirectoryFlags | O_NOFOLLOW);
  return ClassifyOpening(parentFd, parentDevice, name, fd < 0 ? -errno : fd);
}

OpenedSubdirectory ClassifyOpening(int parentFd, dev_t parentDevice, const char* name, int result) {
  OpenedSubdirectory opened;
  if (result < 0) {
    opened.error = -result;
    if (opened.error == EXDEV)
      return opened;
    // A link, a file, a directory that may not be read: what it is can still
    // be seen by name, without following a link or entering a mount. A mount
    // point was refused above already where openat2 is there.
    struct statx stx {};
    if (statx(parentFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWalkStatxFields, &stx) == 0) {
      opened.stat = StatOf(stx);
      opened.statKnown = true;
    }
    return opened;
  }
  const std::optional<struct statx> stx = StatxOfDescriptor(result);
  if (!stx) {
    opened.error = errno;
    close(result);
    return opened;
  }
  opened.stat = StatOf(*stx);
  opened.statKnown = true;
  // Without openat2 a mount point is only seen once opened.
  if (IsMountRoot(opened.stat, parentDevice)) {
    opened.error = EXDEV;
    close(result);
    return opened;
  }
  opened.fd = result;
  return opened;
}

int ReopenSubdirectory(int parentFd, dev_t parentDevice, const char* name,
                       const DirectoryIdentity& expected) {
  const OpenedSubdirectory opened = OpenSubdirectory(parentFd, parentDevice, name);
  if (opened.fd < 0) {
    errno = opened.error == EXDEV || opened.error == ELOOP || opened.error == ENOTDIR
                ? ENOENT
                : opened.error;
    return -1;
  }
  if (IdentityOf(opened.stat) != expected) {
    close(opened.fd);
    errno = ENOENT;
    return -1;
  }
  return opened.fd;
}

int OpenPathBelow(int ancestorFd, const char* path, const DirectoryIdentity& expected) {
  if (!UseOpenat2()) {
    errno = ENOSYS;
    return -1;
  }
  return Checked(Openat2(ancestorFd, path, kNoLinksNoMounts | RESOLVE_BENEATH), expected);
}
