// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Keeps a one-line edit on one line: text inserted with a line break (typed,
// pasted, dropped) keeps what comes before the break only, as the platform's
// one-line edit does, and the text after the insertion point stays. A break
// is judged on the bytes that the text becomes, the bytes that a saved line
// holds: a control byte (0 to 31, 127) or the UTF-8 form of one of the code
// points that text views break lines at (U+0085, U+2028, U+2029, U+FDD0,
// U+FDD1), also where two undecodable bytes, each a character of its own in
// the edit, spell one. So every saved line holding the edit's text stays one
// line.
class FirstLineValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Cuts input from its first break up to pos (the end of the inserted text,
  // or the place of a deletion that joined a break), or the break alone where
  // it lies after pos, and moves pos there; again until no break is left.
  // Always Acceptable.
  State validate(QString& input, int& pos) const override;
};
