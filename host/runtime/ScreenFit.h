// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

// Where a window whose outer rectangle (frame included) is outer goes so that
// it lies wholly in available, a screen's area free of panels: unchanged if it
// fits; otherwise moved the least distance that brings it in, and only where
// it is larger than available, also shrunk to available's width or height.
// Never fails.
QRect FitOnScreen(const QRect& outer, const QRect& available);

// How Qt turns a screen's logical pixels into its device pixels: scaled by
// factor about origin (the screen's top left corner, the same in both), each
// position and each length rounded to a whole pixel on its own.
struct ScreenScale {
  double factor = 1;
  QPoint origin;
};

// The client area, in logical pixels, of a window whose frame is frame and
// whose outer rectangle should be outer: FitOnScreen's rectangle less the
// frame. At any other scale than 1 the logical pixels round to device pixels
// each on its own, and the screen's and the frame's device sizes are known
// only to within a pixel; there the area is moved in, then shrunk, by whole
// logical pixels until its device pixels, with the widest frame that the
// logical one may stand for, lie within the narrowest device area that
// available may stand for. So the outer edge never passes the screen's.
// Never fails.
QRect ClientPlaceOnScreen(const QRect& outer, const QRect& available, const QMargins& frame,
                          const ScreenScale& scale);
