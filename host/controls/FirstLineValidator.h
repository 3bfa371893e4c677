// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Keeps a one-line edit on one line: text inserted with a line break (pasted,
// dropped) keeps what comes before the break only, as the platform's one-line
// edit does, and the text after the insertion point stays. A break is a control
// character (U+0000 to U+001F, U+007F) or one of the code points that text
// views break lines at (U+0085, U+2028, U+2029, U+FDD0, U+FDD1), so every
// saved line holding the edit's text stays one line.
class FirstLineValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Cuts input from its first break up to pos (the end of the inserted text)
  // and moves pos there. Always Acceptable.
  State validate(QString& input, int& pos) const override;
};
