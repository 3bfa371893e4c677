// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/runtime/HostStartup.h"

#include <sys/resource.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "host/fs/Drives.h"
#include "host/runtime/ErrorDisplay.h"
#include "host/runtime/HeapBlocks.h"
#include "host/runtime/MessageBox.h"
#include "host/runtime/StackRoom.h"
#include "host/text/DisplayText.h"

// Tells whether a display is configured, readies the process and Qt, and words the box for a
// failed start. The display check reads only the environment, so it can run before the application
// object exists, and it does not try to connect. StartHost needs that object, as it becomes the
// translator's parent.
QString MissingDisplayMessage() {
  const auto set = [](const char* name) {
    // A variable set to an empty text counts as not set.
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
    return QString();
  return QStringLiteral(
      "viduviza: no display to show its window on; start it on a desktop, or from one over "
      "ssh -X");
}

void StartHost() {
  // A process may raise its soft limit up to the hard one without privileges: 1024 under a hard
  // limit of 4096 becomes 4096. If that is refused, the old limit stays and the start goes on.
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  RaiseStackLimit();
  KeepBigBlocksInTheHeap();
  InstallDriveTable(DefaultDriveTable());
  KeepNoUserSettings();
  // Installing a translator does not hand over ownership, and it must outlive its use; the
  // application object as parent keeps it until the end.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

void KeepNoUserSettings() {
  // Below a device file no folder, and so no settings file, can ever be made,
  // not even by root; Qt then keeps its settings in memory, silently. Nothing
  // is written, so nothing is left behind either when the process is killed.
  const QString nowhere = QStringLiteral("/dev/null");
  // A new path does not reach QSettings objects that already exist, so this must run before the
  // first one is made.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

void ShowFatalStartupError(const Exception& error) {
  const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  // The three texts go in together, so a "%1" in the program's file name is not taken for a place
  // to fill. The last is the error object's address in upper-case hex, padded to at least 8
  // digits: 0x1a2b shows as 00001A2B.
  const QString first = QStringLiteral("Exception %1 in Modul %2 bei %3.")
                            .arg(QString::fromLatin1(error.ClassName()), module,
                                 QStringLiteral("%1")
                                     .arg(reinterpret_cast<quintptr>(&error), 8, 16, QChar(u'0'))
                                     .toUpper());
  ShowStopBox(first + u'\n' + DecodeText(ErrorDisplayText(error.Message())),
              QStringLiteral("Anwendungsfehler"));
}
