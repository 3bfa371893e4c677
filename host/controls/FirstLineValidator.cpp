// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/FirstLineValidator.h"

QValidator::State FirstLineValidator::validate(QString& input, int& pos) const {
  // The text before the insertion held no line break, so every break in input
  // came with the inserted text, which ends at pos.
  for (int i = 0; i < input.size(); ++i) {
    if (input[i] == u'\r' || input[i] == u'\n') {
      input.remove(i, qMax(pos, i + 1) - i);
      pos = i;
      break;
    }
  }
  return Acceptable;
}
