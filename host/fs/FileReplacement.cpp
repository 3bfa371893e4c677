// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/FileReplacement.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <random>

#include "host/fs/RemovalOnSignal.h"

namespace {

// The absolute path of an open file as the kernel resolved it when opening it,
// so that its link protection stands: nothing here follows a link again.
std::optional<std::string> OpenedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size() || path[0] != '/')
    return std::nullopt;
  path.resize(static_cast<size_t>(n));
  return path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A fresh short name for a temporary file. A leading dot keeps it out of a
// listing of the folder in passing.
std::string TemporaryName() {
  static std::mt19937_64 random{std::random_device{}()};
  char name[24];
  std::snprintf(name, sizeof name, ".vdz%016llx", static_cast<unsigned long long>(random()));
  return name;
}

// Calls create with fresh names in folder until one is not taken. Each name is
// armed for removal on a signal before create makes it, so that a signal the
// moment after it exists still removes it; a name that create did not make is
// not ours, and is disarmed again. Returns create's result: 0 or a descriptor,
// or -1 with errno set.
template <class Create>
int WithFreshArmedName(int folder, std::string& name, Create create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName();
    ArmRemovalOnSignal(folder, name.c_str());
    const int result = create(name.c_str());
    if (result >= 0)
      return result;
    DisarmRemovalOnSignal();
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

// Gives the unnamed file open as fd the name in folder. Without the privilege
// that linking a descriptor takes, through its /proc link.
int LinkUnnamed(int fd, int folder, const char* name) {
  if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
    return 0;
  if (errno == EEXIST)
    return -1;
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, link.c_str(), folder, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

std::unique_ptr<FileReplacement> FileReplacement::Beside(int target, const struct stat& st) {
  if (st.st_nlink != 1 || st.st_uid != geteuid() || flistxattr(target, nullptr, 0) > 0)
    return nullptr;
  const auto path = OpenedPath(target);
  if (!path)
    return nullptr;
  const size_t slash = path->rfind('/');
  const std::string folderPath = slash == 0 ? "/" : path->substr(0, slash);
  const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return nullptr;
  std::unique_ptr<FileReplacement> replacement(
      new FileReplacement(folder, path->substr(slash + 1), st.st_mode & 07777));
  // The name must still be the file that was opened, or renaming over it would
  // replace some other file.
  struct stat named {};
  if (fstatat(folder, replacement->name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(named, st))
    return nullptr;
  // Best without a name: nobody sees the file until it is complete, and it
  // vanishes with the program, whatever ends it.
  replacement->fd_ = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (replacement->fd_ < 0) {
    replacement->fd_ =
        WithFreshArmedName(folder, replacement->temporary_, [folder](const char* name) {
          return openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
    if (replacement->fd_ < 0) {
      replacement->temporary_.clear();
      return nullptr;
    }
  }
  struct stat created {};
  if (replacement->fd_ < 0 || fstat(replacement->fd_, &created) != 0)
    return nullptr;
  if (created.st_gid != st.st_gid &&
      fchown(replacement->fd_, static_cast<uid_t>(-1), st.st_gid) != 0)
    return nullptr;
  return replacement;
}

FileReplacement::FileReplacement(int folder, std::string name, mode_t mode)
    : folder_(folder), name_(std::move(name)), mode_(mode) {}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0)
    close(fd_);
  if (!temporary_.empty())
    unlinkat(folder_, temporary_.c_str(), 0);
  DisarmRemovalOnSignal();
  close(folder_);
}

bool FileReplacement::Commit() {
  if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0)
    return false;
  if (temporary_.empty()) {
    // The name it needs for the rename, given only now; a signal meanwhile
    // removes it.
    const int linked = WithFreshArmedName(
        folder_, temporary_, [this](const char* name) { return LinkUnnamed(fd_, folder_, name); });
    if (linked != 0) {
      temporary_.clear();
      return false;
    }
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed || renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
    return false;
  temporary_.clear();
  DisarmRemovalOnSignal();
  return fsync(folder_) == 0;
}
