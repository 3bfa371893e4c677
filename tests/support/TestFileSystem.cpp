// SPDX-License-Identifier: GPL-3.0-or-later
// A file system that misbehaves as the walk's tests need, served in the
// foreground until it is killed or unmounted:
//   viduviza_test_fs hang MOUNTPOINT
//     its root answers stat and open, but a read of its entries never ends;
//   viduviza_test_fs lie MOUNTPOINT TARGET
//     its root holds directories "plain0".."plain7" and symbolic links
//     "link0".."link7" to the absolute path TARGET, which a read of the root
//     reports as directories;
//   viduviza_test_fs dead MOUNTPOINT
//     a volume that answers nothing: every request about it, its root's
//     attributes included, waits until it is unmounted or killed;
//   viduviza_test_fs hung-below-read-only MOUNTPOINT
//     its root holds the directories "a" and "b", each holding "x", and the
//     read-only directory "ro", which holds "hung": every request about
//     that one waits until the file system is unmounted or killed;
//   viduviza_test_fs share MOUNTPOINT WAIT_US ANSWERS {exit|eio} [FILES]
//     a tree as a network share serves it: every request waits WAIT_US
//     microseconds, as for a round trip, and several wait at once. Each
//     directory down to three levels holds the directories "d0".."d5" and the
//     file "f"; the root also holds FILES files "file0"... (none by default).
//     After ANSWERS reads of a directory (0: never) the share goes: the
//     server ends ("exit", every later request fails as a vanished server's
//     do), or every later request fails with EIO ("eio"), as a share that
//     stopped answering does once the kernel gives up on it. As sshfs, it
//     knows only the offsets of the opening it gave them out on: a fresh
//     opening read from any other than its start fails with EIO.
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kPairs = 8;
bool g_hang = false;
bool g_dead = false;
bool g_readOnlyTree = false;
std::string g_target;

constexpr int kShareFanOut = 6;
constexpr int kShareLevels = 3;
bool g_share = false;
useconds_t g_waitUs = 0;
long g_answers = 0;
long g_rootFiles = 0;
bool g_exitWhenGone = false;
std::atomic<long> g_directoryReads = 0;

enum class Kind { kNone, kDirectory, kLink, kFile };

// Whether path is "/" + prefix + a digit below kPairs.
bool IsNumbered(std::string_view path, std::string_view prefix) {
  return path.size() == prefix.size() + 2 && path.substr(1, prefix.size()) == prefix &&
         path.back() >= '0' && path.back() < '0' + kPairs;
}

// Where the share's tree has path: a directory "/" or "/dI/dJ..." down to
// kShareLevels, a file ".../f" in one, else nothing.
Kind ClassifyShared(std::string_view path) {
  if (path == "/")
    return Kind::kDirectory;
  int levels = 0;
  while (!path.empty()) {
    if (path.size() == 2 && path == "/f")
      return Kind::kFile;
    if (levels == 0 && path.starts_with("/file") && path.size() > 5 &&
        std::all_of(path.begin() + 5, path.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::atol(std::string(path.substr(5)).c_str()) < g_rootFiles) {
      return Kind::kFile;
    }
    if (path.size() < 3 || path[1] != 'd' || path[2] < '0' || path[2] >= '0' + kShareFanOut ||
        (path.size() > 3 && path[3] != '/') || ++levels > kShareLevels) {
      return Kind::kNone;
    }
    path.remove_prefix(3);
  }
  return Kind::kDirectory;
}

// Waits as a share's round trip does; false once the share is gone.
bool ShareAnswers() {
  usleep(g_waitUs);
  return g_answers == 0 || g_directoryReads.load() < g_answers;
}

int ShareReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset) {
  if (!ShareAnswers() || offset != 0)
    return -EIO;
  if (++g_directoryReads == g_answers && g_exitWhenGone)
    _exit(0);  // gone without a word, as a server that dies
  if (ClassifyShared(path) != Kind::kDirectory)
    return -ENOTDIR;
  struct stat entry {};
  entry.st_mode = S_IFDIR | 0755;
  fill(buffer, ".", &entry, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", &entry, 0, fuse_fill_dir_flags{});
  const bool root = std::strcmp(path, "/") == 0;
  if (root || std::count(path, path + std::strlen(path), '/') < kShareLevels) {
    for (int i = 0; i < kShareFanOut; ++i)
      fill(buffer, ("d" + std::to_string(i)).c_str(), &entry, 0, fuse_fill_dir_flags{});
  }
  entry.st_mode = S_IFREG | 0644;
  fill(buffer, "f", &entry, 0, fuse_fill_dir_flags{});
  for (long i = 0; root && i < g_rootFiles; ++i)
    fill(buffer, ("file" + std::to_string(i)).c_str(), &entry, 0, fuse_fill_dir_flags{});
  return 0;
}

Kind Classify(std::string_view path) {
  if (path == "/" || (!g_hang && IsNumbered(path, "plain")))
    return Kind::kDirectory;
  if (!g_hang && IsNumbered(path, "link"))
    return Kind::kLink;
  return Kind::kNone;
}

// Waits until the file system is unmounted or killed.
[[noreturn]] void Hang() {
  for (;;)
    pause();
}

// Where the tree of the hung-below-read-only mode has path, with the mode
// of a directory there, or hangs for "/ro/hung".
Kind ClassifyReadOnlyTree(std::string_view path, mode_t& mode) {
  mode = 0755;
  if (path == "/ro/hung")
    Hang();
  if (path == "/ro") {
    mode = 0555;
    return Kind::kDirectory;
  }
  if (path == "/" || path == "/a" || path == "/b" || path == "/a/x" || path == "/b/x")
    return Kind::kDirectory;
  return Kind::kNone;
}

// What a stat of an entry of kind gives.
int Attributes(Kind kind, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  switch (kind) {
    case Kind::kDirectory:
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      return 0;
    case Kind::kLink:
      st->st_mode = S_IFLNK | 0777;
      st->st_nlink = 1;
      st->st_size = static_cast<off_t>(g_target.size());
      return 0;
    case Kind::kFile:
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      return 0;
    case Kind::kNone:
      break;
  }
  return -ENOENT;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  if (g_dead)
    Hang();
  if (g_readOnlyTree) {
    mode_t mode;
    const int result = Attributes(ClassifyReadOnlyTree(path, mode), st);
    st->st_mode = (st->st_mode & ~07777) | mode;
    return result;
  }
  if (!g_share)
    return Attributes(Classify(path), st);
  if (!ShareAnswers())
    return -EIO;
  return Attributes(ClassifyShared(path), st);
}

int ReadLink(const char* path, char* buffer, size_t size) {
  if (Classify(path) != Kind::kLink || size == 0)
    return -EINVAL;
  const size_t n = std::min(size - 1, g_target.size());
  std::memcpy(buffer, g_target.data(), n);
  buffer[n] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info*) {
  if (g_dead)
    Hang();
  if (g_readOnlyTree) {
    mode_t mode;
    return ClassifyReadOnlyTree(path, mode) == Kind::kDirectory ? 0 : -ENOTDIR;
  }
  if (g_share) {
    if (!ShareAnswers())
      return -EIO;
    return ClassifyShared(path) == Kind::kDirectory ? 0 : -ENOTDIR;
  }
  return Classify(path) == Kind::kDirectory ? 0 : -ENOTDIR;
}

// Entries come from readdir alone, where the lie is told: a read that also
// looked each entry up would give its true type.
void* Init(fuse_conn_info* connection, fuse_config*) {
  connection->want &= ~FUSE_CAP_READDIRPLUS;
  return nullptr;
}

// The library asks for the entries of an opening from offset 0, and serves
// later reads of that opening itself; it passes another offset only for a
// fresh opening read from there.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
            fuse_readdir_flags) {
  if (g_share)
    return ShareReadDir(path, buffer, fill, offset);
  if (g_hang || g_dead)
    Hang();
  struct stat directory {};
  directory.st_mode = S_IFDIR | 0755;
  fill(buffer, ".", &directory, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", &directory, 0, fuse_fill_dir_flags{});
  if (g_readOnlyTree) {
    mode_t mode;
    ClassifyReadOnlyTree(path, mode);
    const std::string_view at(path);
    if (at == "/") {
      for (const char* name : {"a", "b", "ro"})
        fill(buffer, name, &directory, 0, fuse_fill_dir_flags{});
    } else if (at == "/ro") {
      fill(buffer, "hung", &directory, 0, fuse_fill_dir_flags{});
    } else if (at == "/a" || at == "/b") {
      fill(buffer, "x", &directory, 0, fuse_fill_dir_flags{});
    }
    return 0;
  }
  if (std::string_view(path) != "/")
    return 0;
  // The lie: each link comes with the type of a directory.
  for (int i = 0; i < kPairs; ++i) {
    fill(buffer, ("plain" + std::to_string(i)).c_str(), &directory, 0, fuse_fill_dir_flags{});
    fill(buffer, ("link" + std::to_string(i)).c_str(), &directory, 0, fuse_fill_dir_flags{});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 2 ? argv[1] : "";
  g_hang = mode == "hang";
  g_dead = mode == "dead";
  g_readOnlyTree = mode == "hung-below-read-only";
  g_share = mode == "share";
  const std::string_view gone = g_share && (argc == 6 || argc == 7) ? argv[5] : "";
  if (!((g_hang || g_dead || g_readOnlyTree) && argc == 3) &&
      !(mode == "lie" && argc == 4 && argv[3][0] == '/') &&
      !(g_share && (gone == "exit" || gone == "eio"))) {
    fprintf(stderr,
            "usage: %s hang MOUNTPOINT | dead MOUNTPOINT | hung-below-read-only MOUNTPOINT |"
            " lie MOUNTPOINT /TARGET | share MOUNTPOINT WAIT_US ANSWERS {exit|eio} [FILES]\n",
            argv[0]);
    return 2;
  }
  if (mode == "lie")
    g_target = argv[3];
  if (g_share) {
    g_waitUs = static_cast<useconds_t>(std::atol(argv[3]));
    g_answers = std::atol(argv[4]);
    g_exitWhenGone = gone == "exit";
    g_rootFiles = argc == 7 ? std::atol(argv[6]) : 0;
  }
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  char* arguments[] = {argv[0], const_cast<char*>("-f"), argv[2], nullptr};
  return fuse_main(3, arguments, &operations, nullptr);
}
