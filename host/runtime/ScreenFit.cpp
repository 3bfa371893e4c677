// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/ScreenFit.h"

#include <cmath>

namespace {

// The start of a span of length size moved the least into [first, first + room).
int FitSpan(int start, int size, int first, int room) {
  return qMax(first, qMin(start, first + room - size));
}

// Qt's device length for a logical length of n is qRound(n * factor), and its
// logical length for a device length d is qRound(d / factor): the device
// lengths that a logical n stands for are those in [(n - 0.5), (n + 0.5)) *
// factor.
int FewestDevicePixels(int logical, double factor) {
  return int(std::ceil((logical - 0.5) * factor));
}
int MostDevicePixels(int logical, double factor) {
  return int(std::ceil((logical + 0.5) * factor)) - 1;
}

// One axis of the client area, [start, start + length) in logical pixels,
// with frame edges of before and after logical pixels, in the available span
// [first, first + room), all measured from the screen's origin.
void NudgeInside(int& start, int& length, int before, int after, int first, int room,
                 double factor) {
  const int deviceFirst = MostDevicePixels(first, factor);
  const int deviceEnd = FewestDevicePixels(first, factor) + FewestDevicePixels(room, factor);
  const int deviceBefore = MostDevicePixels(before, factor);
  const int deviceAfter = MostDevicePixels(after, factor);
  const auto outerStart = [&](int s) { return qRound(s * factor) - deviceBefore; };
  // The end as Qt rounds it, from the start and the length, or from the end
  // itself: whichever lies further out.
  const auto outerEnd = [&](int s, int l) {
    return qMax(qRound(s * factor) + qRound(l * factor), qRound((s + l) * factor)) + deviceAfter;
  };
  while (length > 0 && outerStart(start) < deviceFirst)
    ++start;
  while (length > 0 && outerEnd(start, length) > deviceEnd) {
    if (outerStart(start - 1) >= deviceFirst)
      --start;
    else
      --length;
  }
}

}  // namespace

QRect FitOnScreen(const QRect& outer, const QRect& available) {
  const QSize size = outer.size().boundedTo(available.size());
  return QRect(FitSpan(outer.x(), size.width(), available.x(), available.width()),
               FitSpan(outer.y(), size.height(), available.y(), available.height()), size.width(),
               size.height());
}

QRect ClientPlaceOnScreen(const QRect& outer, const QRect& available, const QMargins& frame,
                          const ScreenScale& scale) {
  const QRect client = FitOnScreen(outer, available).marginsRemoved(frame);
  if (scale.factor == 1)
    return client;  // a device pixel for every logical one: exact
  const QPoint origin = scale.origin;
  int x = client.x() - origin.x();
  int y = client.y() - origin.y();
  int width = client.width();
  int height = client.height();
  NudgeInside(x, width, frame.left(), frame.right(), available.x() - origin.x(), available.width(),
              scale.factor);
  NudgeInside(y, height, frame.top(), frame.bottom(), available.y() - origin.y(),
              available.height(), scale.factor);
  return QRect(x + origin.x(), y + origin.y(), qMax(0, width), qMax(0, height));
}
