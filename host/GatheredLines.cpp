/*
 * Keeps many lines in one byte buffer, with an offset and a length per line to find each again.
 */
#include "GatheredLines.h"

#include <cstring>

size_t GatheredLines::Bytes() const {
  size_t total = 0;
  for (const Span& s : spans_)
    total += s.length;
  return total;
}

void GatheredLines::Add(std::string_view line) {
  spans_.push_back({bytes_.size(), line.size()});
  bytes_.append(line);
}

void GatheredLines::Put(size_t i, std::string_view line) {
  Span& span = spans_[i];
  // A line that fits is overwritten in place. A longer one goes to the end of the buffer and its
  // old bytes stay there unused, so the buffer can hold more than Bytes() reports.
  if (line.size() <= span.length) {
    std::memcpy(bytes_.data() + span.offset, line.data(), line.size());
  } else {
    span.offset = bytes_.size();
    bytes_.append(line);
  }
  span.length = line.size();
}

void GatheredLines::Clear() {
  bytes_.clear();
  spans_.clear();
}
