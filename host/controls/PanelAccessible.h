// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Has screen readers meet every panel (TPanel) as a panel, Qt's Pane role,
// where Qt would show it, a QFrame, as a frame, the role of a window. Call it
// before a panel is first asked for; calls after the first do nothing. Never
// fails.
void ShowPanelsAsPanes();
