// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label of plain text broken into lines as wide as the label, anywhere
// where it must (a long file name has no spaces): it never asks for more
// width than its place has.
class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(QWidget* parent);

  // Shows text, broken into lines. Never fails.
  void SetWholeText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Wrap();

  QString whole_;
};
