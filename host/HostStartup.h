#pragma once

#include <QString>

#include "Exceptions.h"

// A one-line explanation when there is no display to show a window on (and how
// to use a virtual one), or an empty text when there is one. Call it before the
// application object is made. Never fails.
QString MissingDisplayMessage();

// Prepares the platform for the program: installs the desktop's drive table and
// lets the process hold one open directory per level of a deep walk, and keeps
// up to 64 MiB of freed heap for reuse. Never fails.
void StartHost();

// The fatal start-up box for an error raised while the main window was made:
// captioned "Anwendungsfehler", naming the error's class and the program file.
void ShowFatalStartupError(const Exception& error);
