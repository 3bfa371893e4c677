// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/DriveFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "host/fs/Drives.h"

namespace {

void Check(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error("fixture: " + what);
}

// Removes everything below the open directory fd, whatever its permissions.
void RemoveBelow(int fd) {
  // From here the stream owns fd and closedir closes it, so a caller must not close the descriptor
  // it passed in.
  DIR* dir = fdopendir(fd);
  if (!dir)
    return;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st {};
    // A link is looked at itself, not followed, so a link to a folder is unlinked below and its
    // target keeps its contents.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      // A folder with something mounted on it could not be removed. The path through /proc/self/fd
      // names the entry relative to fd; on an ordinary folder the call just fails.
      umount2((std::string("/proc/self/fd/") + std::to_string(fd) + "/" + name).c_str(),
              MNT_DETACH);
      // A folder whose mode stays may still be enterable: go on either way.
      [[maybe_unused]] const int enterable = fchmodat(fd, name.c_str(), 0700, 0);
      const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0)
        RemoveBelow(child);
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, name.c_str(), 0);
    }
  }
  closedir(dir);
}

}  // namespace

DriveFixture::DriveFixture() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/viduviza-test-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so pattern holds the real path
  // afterwards.
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
  chmod(root_.c_str(), 0755);  // a dropped-privilege user must be able to enter it
  Check(chdir(root_.c_str()) == 0, "chdir");
  DriveTable table;
  table.roots[kDriveC] = root_;
  InstallDriveTable(table);
}

DriveFixture::~DriveFixture() {
  // The working directory is still root_ or may lie below it, so the process steps out before the
  // tree goes.
  if (chdir("/") != 0)
    return;
  const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    RemoveBelow(fd);
  rmdir(root_.c_str());
}

void DriveFixture::Dir(std::string_view relative, unsigned mode) const {
  const std::string path = Path(relative);
  // mkdir's mode is cut by the umask; the chmod after it sets exactly the mode asked for. An
  // existing folder makes this throw.
  Check(mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0, "mkdir " + path);
}

void DriveFixture::File(std::string_view relative, std::string_view bytes, unsigned mode) const {
  const std::string path = Path(relative);
  // Created writable by the owner, with the final mode set only after the write, so that even a
  // mode of 0 works.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "create " + path);
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  Check(written && chmod(path.c_str(), mode) == 0, "write " + path);
}

void DriveFixture::Link(std::string_view relative, std::string_view target) const {
  Check(symlink(std::string(target).c_str(), Path(relative).c_str()) == 0, "symlink");
}

void DriveFixture::Fifo(std::string_view relative) const {
  Check(mkfifo(Path(relative).c_str(), 0644) == 0, "mkfifo");
}

size_t DriveFixture::Chain(std::string_view relative, const std::string& name, int levels) const {
  int fd = open(Path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t length = Path(relative).size();
  // Each level is made relative to the one above, so no call sees the full path, which may grow
  // past PATH_MAX. From a 30-character start, 50 levels of a 100-character name give 30 + 50 * 101
  // = 5080.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    Check(mkdirat(fd, name.c_str(), 0755) == 0, "mkdirat");
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    length += 1 + name.size();
  }
  Check(fd >= 0, "chain");
  close(fd);
  return length;
}

// Down to the chain's end, then up through "..", removing the level just left.
// (Renaming levels upwards would cost the kernel a walk to the root per rename.)
void DriveFixture::RemoveChain(const std::string& name) const {
  int at = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int depth = 0;
  // The loop ends when no deeper level opens, with at on the deepest one. For three levels depth
  // is 3, and the three steps up end in root_.
  for (int next; (next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;
       ++depth) {
    close(at);
    at = next;
  }
  for (; depth > 0; --depth) {
    const int parent = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = parent;
    unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
  close(at);
}

bool AsUnprivilegedUser(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return true;
  }
  constexpr uid_t kNobody = 65534;
  // The group goes first, because without root's user id the process may no longer change it.
  // Restore takes the reverse order for the same reason.
  if (setegid(kNobody) != 0)
    return false;
  // Being a destructor, this also runs when body throws or when the seteuid below fails.
  struct Restore {
    ~Restore() {
      if (seteuid(0) != 0 || setegid(0) != 0)
        std::abort();  // the rest of the run needs root again
    }
  } restore;
  if (seteuid(kNobody) != 0)
    return false;
  body();
  return true;
}

bool EnterPrivateMountNamespace() {
  // A new namespace keeps the propagation of the mounts it copies, so they are made private
  // throughout; otherwise later mounts could spread back to the host's namespace.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
