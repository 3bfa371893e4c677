// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/Stacking.h"

#include <QRegion>
#include <QWidget>

namespace {

QList<QWidget*> ChildControls(const QWidget& parent) {
  QList<QWidget*> controls;
  for (QObject* child : parent.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow())
      controls.append(w);
  }
  return controls;  // bottom first: Qt keeps children in stacking order
}

}  // namespace

void HideCoveredChildren(QWidget& parent) {
  const QList<QWidget*> controls = ChildControls(parent);
  QRegion onTop;
  for (qsizetype i = controls.size() - 1; i >= 0; --i) {
    QWidget* control = controls[i];
    if (control->isHidden())
      continue;
    const QRect place = control->geometry() & parent.rect();
    // An empty control (a label without caption) shows nothing: covered too.
    if (QRegion(place).subtracted(onTop).isEmpty())
      control->hide();
    else
      onTop += place;
  }
}

void BringToFront(QWidget& control) {
  control.raise();
  control.show();
  if (QWidget* parent = control.parentWidget())
    HideCoveredChildren(*parent);
}
