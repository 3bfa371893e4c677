// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/DirectoryListBox.h"

#include <algorithm>
#include <vector>

#include <QKeyEvent>

#include "host/controls/DirectoryLineDelegate.h"
#include "host/controls/FolderImages.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/VolumeInfo.h"
#include "host/fs/search/DirectorySearch.h"
#include "host/runtime/Handler.h"
#include "host/text/Collation.h"
#include "host/text/DisplayText.h"

namespace {

// Keeps a list of folders, the process's working directory and directory_ in step. Opening a line
// by double click or Enter, or choosing a drive, ends in SetDirectory, which enters the directory,
// reads it back and has Rebuild make the lines anew. Each line carries its full path under
// kPathRole, so opening one needs no look at its neighbours. Typed characters only move the
// selection.
constexpr int kPathRole = Qt::UserRole;
constexpr int kTypeAheadMs = 500;

std::vector<AnsiString> Subdirectories(const AnsiString& directory) {
  std::vector<AnsiString> names;
  TSearchRec sr;
  if (FindFirst(ChildDrivePath(directory, "*.*"), faDirectory, sr) == 0) {
    do {
      // "." and ".." would name the current directory and its parent, which have lines of their
      // own.
      if ((sr.Attr & faDirectory) != 0 && sr.Name != "." && sr.Name != "..")
        names.push_back(sr.Name);
    } while (FindNext(sr) == 0);
    FindClose(sr);
  }
  // Names that differ only in case are both kept: on a case-sensitive volume
  // each is a directory of its own and must stay reachable.
  std::sort(names.begin(), names.end(), [](const AnsiString& a, const AnsiString& b) {
    const int c = CompareTextIgnoreCase(a, b);
    // The byte order breaks ties, so "Doc" and "doc" have a fixed order whatever order the search
    // found them in.
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setUniformItemSizes(true);
  setItemDelegate(new DirectoryLineDelegate(this));
  setIconSize(QSize(16, 15));
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { RunHandler([&] { OpenLine(item); }); });
}

void TDirectoryListBox::SetDirectory(const AnsiString& text) {
  if (text.empty())
    return;
  // caseSensitive_ still describes the volume of the old directory_ here; Rebuild renews it only
  // after the change.
  if (caseSensitive_ ? text == directory_ : CompareTextIgnoreCase(text, directory_) == 0)
    return;
  SetCurrentDirectory(text);
  directory_ = GetCurrentDirectory();
  Rebuild();
  emit Change();
}

void TDirectoryListBox::SetDrive(char letter) {
  if (!directory_.empty() && DriveIndex(letter) == DriveOf(directory_))
    return;
  SetDirectory(AnsiString(1, letter) + ":");
}

void TDirectoryListBox::OpenLine(QListWidgetItem* item) {
  // The path is copied out first: SetDirectory leads to clear(), which deletes item.
  if (item)
    SetDirectory(item->data(kPathRole).toByteArray().toStdString());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    RunHandler([&] { OpenLine(currentItem()); });
    return;
  }
  QListWidget::keyPressEvent(e);
}

void TDirectoryListBox::keyboardSearch(const QString& search) {
  if (!typeAheadClock_.isValid() || typeAheadClock_.elapsed() > kTypeAheadMs)
    typed_.clear();
  // Restarted at each key, so the pause between two keys counts, not the whole time: "d", then "o"
  // 400 ms later, looks for "do"; after 600 ms it looks for "o".
  typeAheadClock_.start();
  typed_ += search;
  for (int row = 0; row < count(); ++row) {
    if (item(row)->text().startsWith(typed_, Qt::CaseInsensitive)) {
      setCurrentRow(row);
      return;
    }
  }
}

void TDirectoryListBox::Rebuild() {
  clear();
  if (directory_.empty())
    return;
  caseSensitive_ = IsCaseSensitiveVolume(directory_);
  const auto add = [this](const AnsiString& label, const AnsiString& path, int level,
                          FolderImage image) {
    auto* item = new QListWidgetItem(FolderIcon(image), DecodeText(label));
    item->setData(Qt::AccessibleDescriptionRole, FolderDescription(image));
    item->setData(kPathRole, QByteArray::fromStdString(path));
    item->setData(DirectoryLineDelegate::kLevelRole, level);
    addItem(item);
    return item;
  };
  // One line per level from the root down; the last is the current directory.
  const DrivePathParts parts = SplitDrivePath(directory_);
  std::vector<AnsiString> names{DriveRoot(parts.drive)};
  names.insert(names.end(), parts.names.begin(), parts.names.end());
  AnsiString path;
  QListWidgetItem* current = nullptr;
  for (size_t level = 0; level < names.size(); ++level) {
    // For a directory two levels below the root, names holds three entries at levels 0, 1 and 2,
    // and the subdirectories follow at level 3.
    path = level == 0 ? names[0] : ChildDrivePath(path, names[level]);
    const bool last = level + 1 == names.size();
    current = add(names[level], path, static_cast<int>(level),
                  last ? FolderImage::Current : FolderImage::Open);
  }
  const int subLevel = static_cast<int>(names.size());
  for (const AnsiString& name : Subdirectories(directory_)) {
    add(name, ChildDrivePath(directory_, name), subLevel, FolderImage::Closed);
  }
  // names holds at least the root, so current is never null here.
  setCurrentItem(current);
}
