// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/ScreenFit.h"

namespace {

// The start of a span of length size moved the least into [first, first + room).
int FitSpan(int start, int size, int first, int room) {
  return qMax(first, qMin(start, first + room - size));
}

}  // namespace

QRect FitOnScreen(const QRect& outer, const QRect& available) {
  const QSize size = outer.size().boundedTo(available.size());
  return QRect(FitSpan(outer.x(), size.width(), available.x(), available.width()),
               FitSpan(outer.y(), size.height(), available.y(), available.height()), size.width(),
               size.height());
}
