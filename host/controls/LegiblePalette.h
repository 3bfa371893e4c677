// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

// The contrast ratio of two colours, 1 to 21, as the accessibility guidelines
// (WCAG 2) define it. Never fails.
double ContrastRatio(const QColor& a, const QColor& b);

// palette with every text colour of the active and inactive groups at least
// 4.5:1 against its background (text on base, window text on window, button
// text on button, highlighted text on highlight): a colour that falls short
// takes the active group's, and where that too falls short, black or white.
// Some dark styles dim an inactive window's view text to about 4:1. Never
// fails.
QPalette LegiblePalette(QPalette palette);
