// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QAbstractItemView;
class QHelpEvent;
class QRect;

// Shows the whole text of an item that its view cuts in a tooltip, and hides
// the tooltip for an item shown whole. The item lies at place in the view's
// viewport and needs width pixels from its left edge: it is cut where that is
// wider than the place or reaches past either edge of the viewport. The text
// is broken into lines that fit the screen (WrappedToWidth), so that the
// tooltip shows all of it. Never fails.
void ShowWholeTextIfCut(const QHelpEvent& event, QAbstractItemView& view, const QRect& place,
                        int width, const QString& text);
