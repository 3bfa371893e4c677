// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Keeps a one-line edit on one line: text inserted with line breaks (pasted,
// dropped) keeps its first line only, as the platform's one-line edit does, and
// the text after the insertion point stays.
class FirstLineValidator : public QValidator {
 public:
  using QValidator::QValidator;

  // Cuts input from its first CR or LF up to pos (the end of the inserted
  // text) and moves pos there. Always Acceptable.
  State validate(QString& input, int& pos) const override;
};
