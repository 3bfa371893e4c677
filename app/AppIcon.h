// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

// Viduviza's icon, a folder with a directory tree on it, drawn from its
// vector picture at size x size pixels, or from its rendition in whole pixels
// at 16 (and below 20, where the vector picture blurs). Needs no application
// object. Never fails.
QImage AppIconImage(int size);

// The icon at the sizes that desktops ask for, 16 to 256 pixels square. Never
// fails.
QIcon AppIcon();
