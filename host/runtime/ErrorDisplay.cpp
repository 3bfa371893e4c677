// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/ErrorDisplay.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "host/runtime/MessageBox.h"
#include "host/text/DisplayText.h"

// Turns a caught error into a captioned stop box. HandleCurrentException rethrows the error being
// handled, wraps a standard one in an Exception and passes it to ShowException, which completes
// the text and derives the caption from the program file.
AnsiString ErrorDisplayText(const AnsiString& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
    return message + ".";
  return message;
}

QString ApplicationTitle(const QString& programFile) {
  QString name = QFileInfo(programFile).fileName();
  // "MyTool.x86.bin" becomes "MyTool" here and "Mytool" below.
  name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  return name.left(1) + name.mid(1).toLower();
}

void ShowException(const Exception& error) {
  if (dynamic_cast<const EAbort*>(&error))
    return;
  ShowStopBox(DecodeText(ErrorDisplayText(error.Message())),
              ApplicationTitle(QCoreApplication::applicationFilePath()));
}

void HandleCurrentException() noexcept {
  // The outer try also ends, unshown, an error that no inner handler matches.
  try {
    try {
      throw;
    } catch (const Exception& e) {
      ShowException(e);
    } catch (const std::bad_alloc&) {
      ShowException(Exception("Zu wenig Arbeitsspeicher"));
    } catch (const std::exception& e) {
      ShowException(Exception(e.what()));
    }
  } catch (...) {
    // Showing the error failed too; the program goes on with the next event.
  }
}
