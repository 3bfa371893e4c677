// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/Form.h"

#include <QScreen>
#include <QWindow>

#include "host/runtime/Handler.h"
#include "host/runtime/ScreenFit.h"
#include "host/runtime/Stacking.h"

// Sizes a window by its outer size although Qt's resize sets the client area. SetOuterSize first
// applies the full size; the first show or move event that finds a frame takes its margins off,
// once, and then brings the window onto its screen.
void TForm::Loaded() {
  for (QWidget* container : containers_)
    HideCoveredChildren(*container);
  loaded_ = true;
}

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
  KeepOnScreen();
}

void TForm::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  FitOuterSize();
}

void TForm::FitOuterSize() {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (outerSizeFitted_ || frame.isNull() || !outerSize_.isValid())
    return;
  // Set before resizing and moving, since those can raise a move event that comes back here. An
  // outer 800x600 with margins 4, 30, 4, 4 gives a client area of 792x566.
  outerSizeFitted_ = true;
  resize(outerSize_.shrunkBy(frame));
  KeepOnScreen();
}

void TForm::KeepOnScreen() {
  const QScreen* s = screen();
  if (!s)
    return;
  const QRect outer = frameGeometry();
  const QRect fitted = FitOnScreen(outer, s->availableGeometry());
  if (fitted == outer)
    return;
  const QRect inner = geometry();
  // The margins are taken before move() and resize() change either rectangle.
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  move(fitted.topLeft());  // a window's position is that of its frame
  resize(fitted.size().shrunkBy(frame));
}
