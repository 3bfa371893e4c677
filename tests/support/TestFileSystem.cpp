// SPDX-License-Identifier: GPL-3.0-or-later
// A file system that misbehaves as the walk's tests need, served in the
// foreground until it is killed or unmounted:
//   viduviza_test_fs hang MOUNTPOINT
//     its root answers stat and open, but a read of its entries never ends;
//   viduviza_test_fs lie MOUNTPOINT TARGET
//     its root holds directories "plain0".."plain7" and symbolic links
//     "link0".."link7" to the absolute path TARGET, which a read of the root
//     reports as directories.
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kPairs = 8;
bool g_hang = false;
std::string g_target;

enum class Kind { kNone, kDirectory, kLink };

// Whether path is "/" + prefix + a digit below kPairs.
bool IsNumbered(std::string_view path, std::string_view prefix) {
  return path.size() == prefix.size() + 2 && path.substr(1, prefix.size()) == prefix &&
         path.back() >= '0' && path.back() < '0' + kPairs;
}

Kind Classify(std::string_view path) {
  if (path == "/" || (!g_hang && IsNumbered(path, "plain")))
    return Kind::kDirectory;
  if (!g_hang && IsNumbered(path, "link"))
    return Kind::kLink;
  return Kind::kNone;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  switch (Classify(path)) {
    case Kind::kDirectory:
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      return 0;
    case Kind::kLink:
      st->st_mode = S_IFLNK | 0777;
      st->st_nlink = 1;
      st->st_size = static_cast<off_t>(g_target.size());
      return 0;
    case Kind::kNone:
      break;
  }
  return -ENOENT;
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
  return Classify(path) == Kind::kDirectory ? 0 : -ENOTDIR;
}

// Entries come from readdir alone, where the lie is told: a read that also
// looked each entry up would give its true type.
void* Init(fuse_conn_info* connection, fuse_config*) {
  connection->want &= ~FUSE_CAP_READDIRPLUS;
  return nullptr;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (g_hang) {
    for (;;)
      pause();  // until the file system is unmounted or killed
  }
  struct stat directory {};
  directory.st_mode = S_IFDIR | 0755;
  fill(buffer, ".", &directory, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", &directory, 0, fuse_fill_dir_flags{});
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
  if (!(g_hang && argc == 3) && !(mode == "lie" && argc == 4 && argv[3][0] == '/')) {
    fprintf(stderr, "usage: %s hang MOUNTPOINT | lie MOUNTPOINT /TARGET\n", argv[0]);
    return 2;
  }
  if (!g_hang)
    g_target = argv[3];
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  char* arguments[] = {argv[0], const_cast<char*>("-f"), argv[2], nullptr};
  return fuse_main(3, arguments, &operations, nullptr);
}
