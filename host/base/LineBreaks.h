// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The bytes that break a line of UTF-8 text in some view, editor or file:
// the control bytes 1 to 31 and 127, and the UTF-8 forms of the five code
// points that text views break a line at although they are no control
// characters: U+0085, U+2028, U+2029, U+FDD0 and U+FDD1.

// The number of bytes of the line break that starts at text[i], or 0 when
// none starts there (also for i past the end). Never fails.
size_t LineBreakAt(std::string_view text, size_t i);

// Whether byte may start a line break; a quick test before LineBreakAt.
// Never fails.
constexpr bool MayStartLineBreak(unsigned char byte) {
  return (byte >= 1 && byte <= 31) || byte == 127 || byte == 0xC2 || byte == 0xE2 || byte == 0xEF;
}
