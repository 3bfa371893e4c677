// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/Form.h"

#include <QWindow>

#include "host/runtime/Handler.h"

void TForm::SetOuterSize(QSize outerSize) {
  outerSize_ = outerSize;
  resize(outerSize);
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (loaded_ && OnResize)
    RunHandler([this] { OnResize(this); });
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FitOuterSize();
}

void TForm::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  FitOuterSize();
}

void TForm::FitOuterSize() {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (outerSizeFitted_ || frame.isNull() || !outerSize_.isValid())
    return;
  outerSizeFitted_ = true;
  resize(outerSize_.shrunkBy(frame));
}
