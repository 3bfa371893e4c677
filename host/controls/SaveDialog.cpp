// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/SaveDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>

#include "host/fs/DrivePaths.h"
#include "host/fs/Drives.h"
#include "host/runtime/OverrideCursor.h"
#include "host/text/DisplayText.h"

namespace {

SaveDialogSeam& CurrentSeam() {
  static SaveDialogSeam seam;
  return seam;
}

// "Textdateien|*.txt|AlleDateien|*.*" as Qt name filters; "*.*" is every file.
QStringList NameFilters(const AnsiString& filter) {
  const QStringList parts = DecodeText(filter).split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(QStringLiteral("*.*"), QStringLiteral("*")).replace(u';', u' ');
    out << parts[i] + QStringLiteral(" (") + pattern + u')';
  }
  return out;
}

QString HostPath(const AnsiString& drivePath) {
  const auto host = HostPathOf(drivePath);
  return host ? QString::fromStdString(*host) : QString();
}

void PlaceOnActiveScreen(QWidget& dialog) {
  QWidget* active = QApplication::activeWindow();
  QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  const QSize size = dialog.size();
  dialog.move(area.x() + (area.width() - size.width()) / 2,
              area.y() + (area.height() - size.height()) / 3);
}

}  // namespace

void SetSaveDialogSeam(SaveDialogSeam seam) {
  CurrentSeam() = std::move(seam);
}

bool TSaveDialog::Execute() {
  std::optional<SaveDialogAnswer> answer;
  if (CurrentSeam()) {
    answer = CurrentSeam()(*this);
  } else {
    QFileDialog dialog(QApplication::activeWindow(), DecodeText(Title));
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
    dialog.setDirectory(HostPath(AnsiString(WithoutTrailingSeparator(InitialDir))));
    if (!FileName.empty())
      dialog.selectFile(HostPath(FileName));
    dialog.adjustSize();
    PlaceOnActiveScreen(dialog);
    // The save that asks shows the busy cursor; the user chooses with the normal one.
    const OverrideCursor asking(Qt::ArrowCursor);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      const std::string chosen = dialog.selectedFiles().first().toStdString();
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
