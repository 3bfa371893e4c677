/*
 * Lists the drive root, each directory on the way down to the current one, then its
 * subdirectories. A line carries the byte path it stands for, and a double click or Enter hands
 * that path to SetDirectory, as SetDrive does with a bare drive. SetDirectory changes the current
 * directory, reads it back into directory_, rebuilds the lines and emits Change. Rebuild also
 * notes whether the volume tells case apart, which decides how the next SetDirectory compares.
 */
#include "DirectoryListBox.h"

#include <algorithm>
#include <vector>

#include <QKeyEvent>

#include "Collation.h"
#include "DirectorySearch.h"
#include "DisplayText.h"
#include "Drives.h"
#include "Exceptions.h"
#include "Handler.h"
#include "VolumeInfo.h"

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

// directory must not be empty. A root such as "C:\" already ends in the separator, while
// "C:\music" needs one added.
AnsiString Join(const AnsiString& directory, const AnsiString& name) {
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

std::vector<AnsiString> Subdirectories(const AnsiString& directory) {
  std::vector<AnsiString> names;
  TSearchRec sr;
  if (FindFirst(Join(directory, "*.*"), faDirectory, sr) == 0) {
    do {
      // The mask lets plain files through too, so they are dropped here. Other names with a
      // leading dot count as hidden and never arrive.
      if ((sr.Attr & faDirectory) != 0 && sr.Name != "." && sr.Name != "..") names.push_back(sr.Name);
    } while (FindNext(sr) == 0);
    FindClose(sr);
  }
  // Names that differ only in case are both kept: on a case-sensitive volume
  // each is a directory of its own and must stay reachable.
  std::sort(names.begin(), names.end(), [](const AnsiString& a, const AnsiString& b) {
    const int c = CompareTextIgnoreCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { RunHandler([&] { OpenLine(item); }); });
}

void TDirectoryListBox::SetDirectory(const AnsiString& text) {
  if (text.empty()) return;
  if (caseSensitive_ ? text == directory_ : CompareTextIgnoreCase(text, directory_) == 0) return;
  SetCurrentDirectory(text);
  // Read back because text may be as short as the "D:" from SetDrive, while Rebuild expects the
  // root in the first three characters.
  directory_ = GetCurrentDirectory();
  Rebuild();
  emit Change();
}

void TDirectoryListBox::SetDrive(char letter) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (!directory_.empty() && upper(letter) == upper(directory_[0])) return;
  SetDirectory(AnsiString(1, letter) + ":");
}

void TDirectoryListBox::OpenLine(QListWidgetItem* item) {
  if (item) SetDirectory(item->data(kPathRole).toByteArray().toStdString());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    RunHandler([&] { OpenLine(currentItem()); });
    return;
  }
  QListWidget::keyPressEvent(e);
}

void TDirectoryListBox::Rebuild() {
  clear();
  if (directory_.empty()) return;
  caseSensitive_ = IsCaseSensitiveVolume(directory_);
  const auto add = [this](const AnsiString& label, const AnsiString& path, int level) {
    auto* item = new QListWidgetItem(DecodeText(label));
    item->setData(kPathRole, QByteArray::fromStdString(path));
    item->setData(kLevelRole, level);
    addItem(item);
    if (item->listWidget() != this) throw EOutOfResources("Zeile kann nicht eingefügt werden");
    return item;
  };
  // For "C:\music\rock" this adds "C:\" at level 0, "music" at 1 and "rock" at 2; subdirectories
  // follow at 3. At a root the loop does not run.
  AnsiString path = directory_.substr(0, 3);
  QListWidgetItem* current = add(path, path, 0);
  int level = 0;
  for (size_t pos = 3; pos < directory_.size();) {
    size_t end = directory_.find('\\', pos);
    if (end == AnsiString::npos) end = directory_.size();
    const AnsiString name = directory_.substr(pos, end - pos);
    path = Join(path, name);
    current = add(name, path, ++level);
    pos = end + 1;
  }
  for (const AnsiString& name : Subdirectories(directory_)) add(name, Join(directory_, name), level + 1);
  setCurrentItem(current);
}
