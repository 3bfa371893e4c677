// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/FirstLineValidator.h"

namespace {

bool BreaksTheLine(char16_t c) {
  return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFDD0 ||
         c == 0xFDD1;
}

}  // namespace

QValidator::State FirstLineValidator::validate(QString& input, int& pos) const {
  // The text before the insertion held no break, so every break in input came
  // with the inserted text, which ends at pos.
  for (int i = 0; i < input.size(); ++i) {
    if (BreaksTheLine(input[i].unicode())) {
      input.remove(i, qMax(pos, i + 1) - i);
      pos = i;
      break;
    }
  }
  return Acceptable;
}
