// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/FolderAlias.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether text is valid UTF-8, so that decoding it loses nothing.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. 0x80 to 0xBF only continue a sequence, 0xC0 and
    // 0xC1 could only start overlong forms, and anything above 0xF4 lies past the Unicode range,
    // so these get 0.
    const size_t len = b < 0x80                 ? 1
                       : b >= 0xC2 && b <= 0xDF ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    // Checked before the continuation bytes are read: a final 0xC3 needs 2 bytes but has 1, and is
    // refused.
    if (len == 0 || i + len > text.size())
      return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    }
    const auto b1 = static_cast<unsigned char>(len > 1 ? text[i + 1] : 0);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 >= 0x90))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

FolderAlias::FolderAlias(const std::string& hostFolder) : folder_(hostFolder), path_(hostFolder) {
  if (IsUtf8(hostFolder))
    return;
  fd_ = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The link is valid only while fd_ stays open, hence the close in the destructor.
  if (fd_ >= 0)
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FolderAlias::~FolderAlias() {
  if (fd_ >= 0)
    close(fd_);
}

std::string FolderAlias::Resolve(const std::string& path) const {
  // The character after the prefix must be a slash: with the alias /proc/self/fd/7, the path
  // /proc/self/fd/71/a belongs to another descriptor and comes back unchanged.
  if (fd_ < 0 || path.compare(0, path_.size(), path_) != 0 ||
      (path.size() > path_.size() && path[path_.size()] != '/'))
    return path;
  return folder_ + path.substr(path_.size());
}
