// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Controls stacked in one place, the later ones on top. A control that the
// ones on top cover wholly is hidden: it takes no keyboard focus and screen
// readers skip it, and it keeps its contents, edits, selection and scroll
// place for when it comes to the front again. A control that shows nothing
// (of no size, or outside its parent) is covered only where one of those on
// top holds its place; it is never hidden for its size alone, so the front one
// shows again as soon as the window gives it room.

// Hides every child of parent that its later siblings cover wholly, within the
// parent's bounds. Never fails.
void HideCoveredChildren(QWidget& parent);

// Raises control above its siblings and shows it, as it was when it was
// covered; hides each sibling that it and the others on top now cover wholly.
// Never fails.
void BringToFront(QWidget& control);
