// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "host/base/Exceptions.h"

// A one-line explanation when there is no display to show a window on (and
// where to start the program so that its window can be seen), or an empty
// text when there is one. Call it before the application object is made.
// Never fails.
QString MissingDisplayMessage();

// Prepares the platform for the program: installs the desktop's drive table and
// lets the process hold one open directory per level of a deep walk, keeps up
// to 64 MiB of freed heap for reuse, keeps no user settings (below) and shows
// Qt's own texts (the save dialog's) in the system locale's language where Qt
// has a translation for it. Call it once the application object exists. Never
// fails.
void StartHost();

// Points Qt's user settings, where its file dialog keeps its history, last
// folder and column widths, at a place where nothing can be written, so that
// nothing is kept between runs (each dialog starts afresh). Never fails.
void KeepNoUserSettings();

// The fatal start-up box for an error raised while the main window was made:
// captioned "Anwendungsfehler", naming the error's class and the program file.
void ShowFatalStartupError(const Exception& error);
