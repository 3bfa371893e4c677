// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

// Viduviza's icon: a folder with a listing beside it, 16 colours, at size x
// size pixels. Needs no application object. Never fails.
QImage AppIconImage(int size);

// The icon at 16 x 16 (the window's caption) and 32 x 32 (the application).
// Never fails.
QIcon AppIcon();
