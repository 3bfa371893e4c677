// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/LineBreaks.h"

namespace {

constexpr std::string_view kBreakingCodePoints[] = {
    "\xC2\x85",      // U+0085 next line
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xEF\xB7\x90",  // U+FDD0, taken as a paragraph break
    "\xEF\xB7\x91",  // U+FDD1, taken as a paragraph break
};

}  // namespace

size_t LineBreakAt(std::string_view text, size_t i) {
  if (i >= text.size())
    return 0;
  const auto lead = static_cast<unsigned char>(text[i]);
  if (!MayStartLineBreak(lead))
    return 0;
  if (lead < 0x80)
    return 1;  // a control byte
  for (const std::string_view breaker : kBreakingCodePoints) {
    if (text.substr(i, breaker.size()) == breaker)
      return breaker.size();
  }
  return 0;
}
