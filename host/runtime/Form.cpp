// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/Form.h"

#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "host/runtime/Handler.h"
#include "host/runtime/ScreenFit.h"
#include "host/runtime/Stacking.h"

namespace {

// A window manager frames a window within moments of its mapping; the frame
// is looked for this often, and no longer than this after the window is shown.
constexpr int kFramePollMs = 20;
constexpr int kFrameWaitMs = 5000;

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent), frameWait_(new QTimer(this)) {
  frameWait_->setInterval(kFramePollMs);
  connect(frameWait_, &QTimer::timeout, this, &TForm::AwaitFrame);
}

// Sizes a window by its outer size although Qt's resize sets the client area. SetOuterSize first
// applies the full size; the first show or move event that finds a frame takes its margins off,
// once, and then brings the window onto its screen.
void TForm::Loaded() {
  for (QWidget* container : containers_)
    HideCoveredChildren(*container);
  loaded_ = true;
}

void TForm::SetOuterPlace(const QRect& outer) {
  outerPlace_ = outer;
  setGeometry(outer);
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (loaded_ && OnResize)
    RunHandler([this] { OnResize(this); });
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (shown_)
    return;
  shown_ = true;
  if (!PlaceOnScreen()) {
    sinceShown_.start();
    frameWait_->start();
  }
}

void TForm::AwaitFrame() {
  const bool framed = windowHandle() && !windowHandle()->frameMargins().isNull();
  if (framed)
    PlaceOnScreen();
  if (framed || sinceShown_.elapsed() > kFrameWaitMs)
    frameWait_->stop();
}

bool TForm::PlaceOnScreen() {
  QWindow* window = windowHandle();
  QScreen* s = screen();
  if (!window || !s || !outerPlace_.isValid())
    return true;  // nothing to place, or nowhere to place it
  const QMargins frame = window->frameMargins();
  setGeometry(ClientPlaceOnScreen(outerPlace_, s->availableGeometry(), frame,
                                  {window->devicePixelRatio(), s->geometry().topLeft()}));
  return !frame.isNull();
}
