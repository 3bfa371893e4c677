// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fs/NearestUtf8Folder.h"

namespace {

// The length of the longest start of text that is valid UTF-8, so that
// decoding it loses nothing.
size_t Utf8Length(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t len = b < 0x80                 ? 1
                       : b >= 0xC2 && b <= 0xDF ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    if (len == 0 || i + len > text.size())
      return i;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return i;
    }
    const auto b1 = static_cast<unsigned char>(len > 1 ? text[i + 1] : 0);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 >= 0x90))
      return i;
    i += len;
  }
  return i;
}

}  // namespace

Utf8Folder NearestUtf8Folder(const std::string& hostFolder) {
  const size_t valid = Utf8Length(hostFolder);
  if (valid == hostFolder.size())
    return {hostFolder, ""};
  // The last whole name before the first byte that is no UTF-8.
  const size_t slash = valid == 0 ? std::string::npos : hostFolder.rfind('/', valid - 1);
  if (slash == std::string::npos)
    return {"/", hostFolder};
  return {slash == 0 ? "/" : hostFolder.substr(0, slash), hostFolder.substr(slash + 1)};
}
