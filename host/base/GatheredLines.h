// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lines kept in one buffer: adding a line allocates nothing of its own, so a
// hundred thousand lines cost a few large blocks instead of one each.
class GatheredLines {
 public:
  size_t Count() const { return spans_.size(); }
  // Line i; valid until the lines next change.
  std::string_view operator[](size_t i) const {
    return std::string_view(bytes_).substr(spans_[i].offset, spans_[i].length);
  }
  // Total bytes of all lines.
  size_t Bytes() const;

  // These throw std::bad_alloc when memory runs out; a line that is not added
  // then leaves the lines as they were.
  void Add(std::string_view line);
  void Clear();

 private:
  struct Span {
    size_t offset;
    size_t length;
  };
  std::string bytes_;  // every line's bytes, in order
  std::vector<Span> spans_;
};
