// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Fixture.h"

#include <QStandardPaths>

#include "host/runtime/HostStartup.h"

Fixture::Fixture() {
  // Nothing a test does may land in this machine's home folder: Qt's paths
  // move to their test places, and Qt's own settings go where the program
  // sends them.
  QStandardPaths::setTestModeEnabled(true);
  KeepNoUserSettings();
}
