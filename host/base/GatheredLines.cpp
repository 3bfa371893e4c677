// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/GatheredLines.h"

size_t GatheredLines::Bytes() const {
  size_t total = 0;
  for (const Span& s : spans_)
    total += s.length;
  return total;
}

void GatheredLines::Add(std::string_view line) {
  const size_t offset = bytes_.size();
  bytes_.append(line);
  try {
    spans_.push_back({offset, line.size()});
  } catch (...) {
    bytes_.resize(offset);  // a line that could not be added leaves no trace
    throw;
  }
}

void GatheredLines::Clear() {
  bytes_.clear();
  spans_.clear();
}
