// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/WrappingLabel.h"

#include "host/controls/WrappedText.h"

// Keeps the unbroken text and wraps it afresh from there whenever the text or the label's size
// changes.
WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void WrappingLabel::SetWholeText(const QString& text) {
  whole_ = text;
  Wrap();
}

void WrappingLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Wrap();
}

void WrappingLabel::Wrap() {
  const QString wrapped = WrappedToWidth(whole_, font(), contentsRect().width());
  // A resize that moves no break leaves the label's text alone.
  if (wrapped != text())
    setText(wrapped);
}
