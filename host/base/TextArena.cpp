// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/TextArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

uint32_t TextArena::Add(std::string_view text) {
  // A full block takes nothing more, not even an empty text: its handle would
  // name the next block, which may not exist.
  if (blocks_.empty() || used_ == kBlockSize || text.size() > kBlockSize - used_) {
    // A text larger than a block gets a block of its own size.
    if (blocks_.size() > (UINT32_MAX >> kOffsetBits))
      throw std::bad_alloc();
    blocks_.push_back(std::make_unique<char[]>(std::max(kBlockSize, text.size())));
    used_ = 0;
  }
  const auto handle = static_cast<uint32_t>(((blocks_.size() - 1) << kOffsetBits) | used_);
  std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  used_ += text.size();
  if (used_ > kBlockSize)
    used_ = kBlockSize;  // an oversized text fills its block
  return handle;
}

void TextArena::Overwrite(uint32_t handle, std::string_view text) {
  std::memcpy(blocks_[handle >> kOffsetBits].get() + (handle & kOffsetMask), text.data(),
              text.size());
}

void TextArena::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = kBlockSize;
}
