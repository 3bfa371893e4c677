// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QObject>

#include "host/base/AnsiString.h"

// What the user answered in a save dialog: the chosen drive path and filter.
struct SaveDialogAnswer {
  AnsiString fileName;
  int filterIndex = 1;
};

// The save dialog: Qt's own widget dialog (a native one may add an overwrite
// prompt or drop the filter), modal to the application, placed on the active
// window's monitor, centred, with a third of the free height above it, and as
// wide as its columns need where the monitor has room; what it says of a name
// it refuses is broken into lines, so it never grows past the monitor. A
// folder whose path is not UTF-8, which Qt's dialog cannot hold, opens as its
// nearest folder whose path is, with the way down before the file name. It
// never asks before replacing a file and checks no path for existence.
class TSaveDialog : public QObject {
 public:
  using QObject::QObject;

  // Description and pattern pairs separated by "|"; the pattern "*.*" means
  // every file.
  AnsiString Filter;
  // 1-based index of the chosen filter; 0 means the first.
  int FilterIndex = 0;
  // Extension given to a name typed without one ("*.txt" or "txt").
  AnsiString DefaultExt;
  // The folder shown first when FileName names none (a drive path).
  AnsiString InitialDir;
  // Empty: the desktop's default title for saving.
  AnsiString Title;
  // The chosen full drive path; shown in the file-name field on the next use.
  AnsiString FileName;

  // Runs the dialog. Returns true and sets FileName and FilterIndex when the
  // user confirms; returns false, changing nothing, when the user cancels.
  bool Execute();
};

// Test seam: while set, every save dialog asks it instead of the user. It gets
// the dialog as it would open, and returns the answer or nothing for cancel.
// Never fails.
using SaveDialogSeam = std::function<std::optional<SaveDialogAnswer>(const TSaveDialog&)>;
void SetSaveDialogSeam(SaveDialogSeam seam);
