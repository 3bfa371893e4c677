// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QObject>

class QAbstractScrollArea;
class QEvent;

// An update that a view makes in one piece instead of at every change, so that
// a burst of changes (a whole listing) costs one layout. A change schedules
// it; it is made when the event loop next runs, or sooner: before any event of
// the view or of its viewport, so nothing the user or Qt does with the view
// finds it out of date, or when asked. An error in the update goes to the error
// display, never into Qt.
class DeferredUpdate : public QObject {
  Q_OBJECT

 public:
  // update makes the update (and does nothing when nothing changed); view is
  // the view that shows its result. Never fails.
  DeferredUpdate(std::function<void()> update, QAbstractScrollArea& view);

  // Has the update made when the event loop next runs, unless that is already
  // due. Never fails.
  void Schedule();
  // Makes the update now. Throws what the update throws.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> update_;
  bool scheduled_ = false;
};
