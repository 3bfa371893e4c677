// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Many small texts kept in large blocks: no allocation per text and no copy
// when the store grows. A text is found by the 32-bit handle Add returns.
class TextArena {
 public:
  // Stores a copy of text. Returns its handle. Throws std::bad_alloc when
  // memory or handles run out.
  uint32_t Add(std::string_view text);
  // The text behind a handle, given its length.
  std::string_view Get(uint32_t handle, size_t length) const {
    return std::string_view(blocks_[handle >> kOffsetBits].get() + (handle & kOffsetMask), length);
  }
  // Overwrites a stored text with one no longer than it.
  void Overwrite(uint32_t handle, std::string_view text);
  // Forgets every text and gives the memory back.
  void Clear();

 private:
  static constexpr uint32_t kOffsetBits = 16;
  static constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
  static constexpr size_t kBlockSize = size_t{1} << kOffsetBits;

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlockSize;  // in the last block; full before the first
};
