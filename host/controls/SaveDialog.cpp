// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/SaveDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/fs/FolderAlias.h"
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
void ExplainLongNames(QFileDialog& dialog, const FolderAlias& alias) {
  // Both lookups depend on how Qt builds its own widget dialog; where either finds nothing, the
  // dialog works without the explanation.
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!name || !grid)
    return;
  auto* why = new QLabel(&dialog);
  why->setObjectName(QStringLiteral("cannotCreate"));
  why->setTextFormat(Qt::PlainText);
  why->hide();
  grid->addWidget(why, grid->rowCount(), 0, 1, grid->columnCount());
  QObject::connect(name, &QLineEdit::textChanged, why, [&dialog, &alias, why](const QString& text) {
    const std::string typed = EncodeText(text);
    // A typed absolute path stands as it is; a relative one is joined to the real folder behind
    // the alias.
    const std::string path =
        typed.starts_with('/')
            ? typed
            : alias.Resolve(EncodeText(dialog.directory().absolutePath())) + "/" + typed;
    // There is a slash in either case. For "/home/a.txt" it is at 5, leaving 11 - 5 - 1 = 5 bytes
    // of name; a slash at 0 means the root folder itself.
    const size_t slash = path.rfind('/');
    const bool tooLong =
        path.size() - slash - 1 > LongestNameIn(slash == 0 ? "/" : path.substr(0, slash));
    why->setText(tooLong ? DecodeText("Datei " + DrivePathOf(path).value_or(path) +
                                      " kann nicht erstellt werden.")
                         : QString());
    why->setVisible(tooLong);
  });
}

void PlaceOnActiveScreen(QWidget& dialog) {
  QWidget* active = QApplication::activeWindow();
  QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  // With 1080 pixels available and a dialog 480 high, 600 are free: 200 go above it and 400 below.
  const QRect area = screen->availableGeometry();
  const QSize size = dialog.size();
  dialog.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 3);
}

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
    QFileDialog dialog(QApplication::activeWindow(), DecodeText(Title));
    // ExplainLongNames needs the widgets of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = NameFilters(Filter);
    dialog.setNameFilters(filters);
    // FilterIndex 0 and 1 both select entry 0, and 3 selects entry 2; an index past the end gives
    // an empty name instead of failing.
    dialog.selectNameFilter(filters.value(qMax(FilterIndex, 1) - 1));
    AnsiString suffix = DefaultExt;
    if (suffix.starts_with("*."))
      suffix.erase(0, 2);
    dialog.setDefaultSuffix(DecodeText(suffix));
    // The folder it opens in, under a name Qt can hold, and the name to offer.
    std::string folder = HostPath(AnsiString(WithoutTrailingSeparator(InitialDir)));
    std::string name;
    if (const std::string file = FileName.empty() ? "" : HostPath(FileName); !file.empty()) {
      const size_t slash = file.rfind('/');
      folder = slash == 0 ? "/" : file.substr(0, slash);
      name = file.substr(slash + 1);
    }
    const FolderAlias alias(folder);
    dialog.setDirectory(DecodeText(alias.Path()));
    if (!name.empty())
      dialog.selectFile(DecodeText(name));
    ExplainLongNames(dialog, alias);
    // The size has to be settled first, as the position is worked out from it.
    dialog.adjustSize();
    PlaceOnActiveScreen(dialog);
    // The save that asks shows the busy cursor; the user chooses with the normal one.
    const OverrideCursor asking(Qt::ArrowCursor);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      const std::string chosen = alias.Resolve(EncodeText(dialog.selectedFiles().first()));
      // A path outside the drives is returned as a host path. A filter not found in the list gives
      // -1 + 1 = 0, which the next run reads as the first.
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
