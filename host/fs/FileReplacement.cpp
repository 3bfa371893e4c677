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

// Creates a private file with a fresh short name in folder. A leading dot keeps
// it out of a listing of the folder in passing. Returns the descriptor or -1.
int CreatePrivate(int folder, std::string& name) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[24];
    std::snprintf(candidate, sizeof candidate, ".vdz%016llx",
                  static_cast<unsigned long long>(random()));
    const int fd =
        openat(folder, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
      name = candidate;
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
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
  replacement->fd_ = CreatePrivate(folder, replacement->temporary_);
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
  close(folder_);
}

bool FileReplacement::Commit() {
  const bool written = fchmod(fd_, mode_) == 0 && fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!written || !closed || renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0)
    return false;
  temporary_.clear();
  return fsync(folder_) == 0;
}
