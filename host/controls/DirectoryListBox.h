// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QListWidget>

#include "host/base/AnsiString.h"

// The directory list: the path from the drive root down to the current
// directory, then the current directory's subdirectories; each line tells
// screen readers what its image shows (FolderDescription). The process's
// working directory follows it. Change() is emitted after every change it
// carries out.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);

  // The current directory as the working directory reads back: "X:\" for a
  // root, no trailing "\" otherwise.
  const AnsiString& Directory() const { return directory_; }

  // Does nothing when text is empty or names the current directory (compared
  // case-insensitively on a case-insensitive volume). Otherwise makes text (a
  // drive path, "X:" meaning X's current directory) the working directory,
  // reads it back, rebuilds the lines and emits Change() — also when the
  // directory cannot be entered and so stays as it was. Throws EOutOfResources
  // when the process has no descriptor left to read the subdirectories with.
  void SetDirectory(const AnsiString& text);

  // Does nothing when letter is the current directory's drive (either case);
  // otherwise SetDirectory of the letter followed by ":".
  void SetDrive(char letter);

 signals:
  void Change();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // Characters typed within 500 ms of each other form a prefix; the first line
  // that starts with it is selected. Never changes the directory.
  void keyboardSearch(const QString& search) override;

 private:
  void OpenLine(QListWidgetItem* item);
  void Rebuild();

  AnsiString directory_;
  bool caseSensitive_ = true;
  QString typed_;
  QElapsedTimer typeAheadClock_;
};
