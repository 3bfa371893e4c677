// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {
// Shows a blocking stop box, or passes its text and caption to the seam while one is set; setting
// an empty function brings the real box back.
MessageBoxSeam& Seam() {
  static MessageBoxSeam seam;
  return seam;
}
}  // namespace

void SetMessageBoxSeam(MessageBoxSeam seam) {
  Seam() = std::move(seam);
}

void ShowStopBox(const QString& text, const QString& caption) {
  if (Seam()) {
    Seam()(text, caption);
    return;
  }
  // A widget that grabbed the mouse would otherwise keep receiving the clicks meant for the box.
  if (QWidget* grabber = QWidget::mouseGrabber())
    grabber->releaseMouse();
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  // A message quotes file names, which may look like markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
