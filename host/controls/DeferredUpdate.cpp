// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/DeferredUpdate.h"

#include <utility>

#include <QAbstractScrollArea>

#include "host/runtime/Handler.h"

DeferredUpdate::DeferredUpdate(std::function<void()> update, QAbstractScrollArea& view)
    : update_(std::move(update)) {
  view.installEventFilter(this);
  view.viewport()->installEventFilter(this);
}

void DeferredUpdate::Schedule() {
  if (scheduled_)
    return;
  scheduled_ = true;
  // From the event loop, so an error goes to the error display, not into Qt.
  QMetaObject::invokeMethod(
      this, [this] { RunHandler([this] { Apply(); }); }, Qt::QueuedConnection);
}

void DeferredUpdate::Apply() {
  scheduled_ = false;
  update_();
}

bool DeferredUpdate::eventFilter(QObject*, QEvent*) {
  RunHandler([this] { Apply(); });
  return false;
}
