// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FreshFixtureTest.h"

#include "host/controls/SaveDialog.h"
#include "host/runtime/MessageBox.h"

// Brackets each test function: QTest calls init before it and cleanup after it, also when it
// failed.
void FreshFixtureTest::init() {
  fixture_ = std::make_unique<Fixture>();
}

void FreshFixtureTest::cleanup() {
  SetSaveDialogSeam(nullptr);
  SetMessageBoxSeam(nullptr);
  fixture_.reset();
}
