// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>

// Shows a modal box with the text as plain text (never read as markup), the
// caption, one OK button and the stop icon, modal to the whole application;
// returns when the user closes it.
void ShowStopBox(const QString& text, const QString& caption);

// Test seam: while set, every box is handed to it instead of being shown.
using MessageBoxSeam = std::function<void(const QString& text, const QString& caption)>;
void SetMessageBoxSeam(MessageBoxSeam seam);
