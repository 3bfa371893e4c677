// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "host/runtime/MessageBox.h"

// Records the texts of the message boxes shown while it lives, instead of
// showing them. Never fails.
struct Boxes {
  QStringList texts;
  Boxes() {
    SetMessageBoxSeam([this](const QString& text, const QString&) { texts << text; });
  }
  ~Boxes() { SetMessageBoxSeam(nullptr); }
  Boxes(const Boxes&) = delete;
  Boxes& operator=(const Boxes&) = delete;
};
