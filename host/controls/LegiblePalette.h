// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>

// The contrast ratio of two colours, 1 to 21, as the accessibility guidelines
// (WCAG 2) define it. Never fails.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour of a mark (an edge, a line, a focus frame) drawn in text's
// colour family on background: half-way between the two where that stands
// out ratio:1 from the background (3:1 is what the accessibility guidelines
// ask of a control's parts; a smoothed curve, paler at its rim, needs more),
// otherwise as near the half-way colour towards text as reaches it, or text
// itself. Never fails.
QColor MarkColor(const QColor& text, const QColor& background, double ratio = 3);

// palette with every text colour of the active and inactive groups at least
// 4.5:1 against its background (text on base, window text on window, button
// text on button, highlighted text on highlight): a colour that falls short
// takes the active group's, and where that too falls short, black or white.
// Some dark styles dim an inactive window's view text to about 4:1. Never
// fails.
QPalette LegiblePalette(QPalette palette);
