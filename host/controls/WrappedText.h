// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFont;

// text in lines no wider than width pixels in font, joined by line feeds:
// broken at spaces where it can be, anywhere where it must (a long file name
// has no spaces); text itself where it is no wider. Taking the line feeds out
// gives text back. Never fails.
QString WrappedToWidth(const QString& text, const QFont& font, int width);
