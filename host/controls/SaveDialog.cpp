// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/SaveDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>

#include "host/controls/FileDialogColumns.h"
#include "host/controls/WrappingLabel.h"
#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/NearestUtf8Folder.h"
#include "host/fs/VolumeInfo.h"
#include "host/runtime/OverrideCursor.h"
#include "host/text/DisplayText.h"

namespace {

// Asks where to save and hands the answer back through the fields of the dialog object. Execute
// first puts the request to an installed seam; without one it builds a Qt file dialog, turning
// drive paths into host paths on the way in and back on the way out. A FolderAlias stands between
// the real folder and the path given to Qt, so the folder and file that Qt reports go through its
// Resolve before use. FileName and FilterIndex are written only once there is an answer.
SaveDialogSeam& CurrentSeam() {
  static SaveDialogSeam seam;
  return seam;
}

// "Textdateien|*.txt|AlleDateien|*.*" as Qt name filters; "*.*" is every file.
QStringList NameFilters(const AnsiString& filter) {
  const QStringList parts = DecodeText(filter).split(u'|');
  QStringList out;
  // Qt separates patterns by spaces: "Bilder|*.bmp;*.gif" becomes "Bilder (*.bmp *.gif)". A last
  // description without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(QStringLiteral("*.*"), QStringLiteral("*")).replace(u';', u' ');
    out << parts[i] + QStringLiteral(" (") + pattern + u')';
  }
  return out;
}

// A path with no host equivalent becomes an empty string, which Execute takes as no name to offer.
std::string HostPath(const AnsiString& drivePath) {
  return HostPathOf(drivePath).value_or(std::string());
}

// Says why when the name typed in the dialog is longer than its folder's file
// system takes: Qt greys out the Save button for it without a word.
void ExplainLongNames(QFileDialog& dialog) {
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!name || !grid)
    return;
  auto* why = new WrappingLabel(&dialog);
  why->setObjectName(QStringLiteral("cannotCreate"));
  why->hide();
  grid->addWidget(why, grid->rowCount(), 0, 1, grid->columnCount());
  QObject::connect(name, &QLineEdit::textChanged, why, [&dialog, why](const QString& text) {
    const std::string typed = EncodeText(text);
    const std::string folder = EncodeText(dialog.directory().absolutePath());
    const std::string path = typed.starts_with('/') ? typed : folder + "/" + typed;
    const size_t slash = path.rfind('/');
    const bool tooLong =
        path.size() - slash - 1 > LongestNameIn(slash == 0 ? "/" : path.substr(0, slash));
    why->SetWholeText(tooLong ? DecodeText("Datei " + DrivePathOf(path).value_or(path) +
                                           " kann nicht erstellt werden.")
                              : QString());
    why->setVisible(tooLong);
  });
}

// The available area of the active window's monitor.
QRect ActiveScreenArea() {
  QWidget* active = QApplication::activeWindow();
  QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Centred across, with a third of the free height above it.
void PlaceOnScreen(QWidget& dialog, const QRect& area) {
  const QSize size = dialog.size();
  dialog.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 3);
}

// Qt's dialog as the save dialog shows it: its parts have their sizes once it
// is shown, before it appears; then it is widened so that every column shows,
// and placed on the screen (area).
class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, const QString& caption, const QRect& area)
      : QFileDialog(parent, caption), area_(area) {}

 protected:
  void showEvent(QShowEvent* e) override {
    if (!e->spontaneous() && area_.isValid()) {
      ShowEveryColumn(*this, area_);
      PlaceOnScreen(*this, area_);
    }
    QFileDialog::showEvent(e);
  }

 private:
  QRect area_;
};

}  // namespace

// An empty function brings the real dialog back.
void SetSaveDialogSeam(SaveDialogSeam seam) {
  CurrentSeam() = std::move(seam);
}

bool TSaveDialog::Execute() {
  std::optional<SaveDialogAnswer> answer;
  if (CurrentSeam()) {
    answer = CurrentSeam()(*this);
  } else {
    SaveFileDialog dialog(QApplication::activeWindow(), DecodeText(Title), ActiveScreenArea());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = NameFilters(Filter);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(qMax(FilterIndex, 1) - 1));
    AnsiString suffix = DefaultExt;
    if (suffix.starts_with("*."))
      suffix.erase(0, 2);
    dialog.setDefaultSuffix(DecodeText(suffix));
    // The folder it opens in and the name to offer. Qt's dialog holds UTF-8
    // paths only: in a folder whose path is not, it opens in the nearest one
    // whose path is, with the way down to the folder before the name, shown
    // byte for byte as the directory list shows names.
    std::string folder = HostPath(AnsiString(WithoutTrailingSeparator(InitialDir)));
    std::string name;
    if (const std::string file = FileName.empty() ? "" : HostPath(FileName); !file.empty()) {
      const size_t slash = file.rfind('/');
      folder = slash == 0 ? "/" : file.substr(0, slash);
      name = file.substr(slash + 1);
    }
    const Utf8Folder shown = NearestUtf8Folder(folder);
    dialog.setDirectory(DecodeText(shown.shown));
    if (!shown.below.empty())
      name = shown.below + "/" + name;
    if (!name.empty())
      dialog.selectFile(DecodeText(name));
    ExplainLongNames(dialog);
    dialog.adjustSize();
    // The save that asks shows the busy cursor; the user chooses with the normal one.
    const OverrideCursor asking(Qt::ArrowCursor);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      const std::string chosen = EncodeText(dialog.selectedFiles().first());
      answer = SaveDialogAnswer{DrivePathOf(chosen).value_or(chosen),
                                static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
    }
  }
  if (!answer)
    return false;
  FileName = answer->fileName;
  FilterIndex = answer->filterIndex;
  return true;
}
