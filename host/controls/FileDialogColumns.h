// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFileDialog;
class QRect;

// Qt's file dialog gives the columns of its detail view fixed widths that
// cut a longer header, type or date: each column after the name gets the
// width of its header and of its widest likely text (a folder's or a text
// file's type, as the save dialog's filter shows them first; a date in any
// month), and the dialog the width that shows every column, as far as area,
// the screen's, has room. Call it once the dialog is shown, before it
// appears: its parts have their sizes only then. Never fails.
void ShowEveryColumn(QFileDialog& dialog, const QRect& area);
