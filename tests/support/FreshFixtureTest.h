// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>

#include "tests/support/Fixture.h"

// A test class whose every test function starts in a fresh Fixture; after
// each one the save dialog and the message box are real again, whatever seam
// the test left behind. Derive from it instead of QObject. Setting up throws
// as Fixture does.
class FreshFixtureTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<Fixture> fixture_;

 private slots:
  void init();
  void cleanup();
};
