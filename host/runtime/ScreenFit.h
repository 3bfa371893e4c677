// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

// Where a window whose outer rectangle (frame included) is outer goes so that
// it lies wholly in available, a screen's area free of panels: unchanged if it
// fits; otherwise moved the least distance that brings it in, and only where
// it is larger than available, also shrunk to available's width or height.
// Never fails.
QRect FitOnScreen(const QRect& outer, const QRect& available);
