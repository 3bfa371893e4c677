// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/Stacking.h"

#include <algorithm>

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

// Whether the span [start, start + length) lies in [outer, outer + room); an
// empty span is the point where it starts, and an empty room holds the point
// where it is.
bool SpanWithin(int start, int length, int outer, int room) {
  return outer <= start && start + length <= outer + room;
}

// Whether place, which shows nothing inside its parent (it is empty, or lies
// outside), lies within one of the places on top of it.
bool WithinOne(const QRect& place, const QList<QRect>& onTop) {
  return std::any_of(onTop.begin(), onTop.end(), [&](const QRect& above) {
    return SpanWithin(place.x(), qMax(0, place.width()), above.x(), qMax(0, above.width())) &&
           SpanWithin(place.y(), qMax(0, place.height()), above.y(), qMax(0, above.height()));
  });
}

}  // namespace

void HideCoveredChildren(QWidget& parent) {
  const QList<QWidget*> controls = ChildControls(parent);
  QRegion shownOnTop;
  QList<QRect> placesOnTop;
  for (qsizetype i = controls.size() - 1; i >= 0; --i) {
    QWidget* control = controls[i];
    if (control->isHidden())
      continue;
    const QRect place = control->geometry();
    const QRect shown = place & parent.rect();
    const bool covered = shown.isEmpty() ? WithinOne(place, placesOnTop)
                                         : QRegion(shown).subtracted(shownOnTop).isEmpty();
    if (covered) {
      control->hide();
      continue;
    }
    shownOnTop += shown;
    placesOnTop.append(place);
  }
}

void BringToFront(QWidget& control) {
  control.raise();
  control.show();
  if (QWidget* parent = control.parentWidget())
    HideCoveredChildren(*parent);
}
