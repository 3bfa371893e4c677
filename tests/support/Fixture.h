// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/DriveFixture.h"

// A drive fixture for a test of the program's windows: besides the folder
// mapped as drive C:, Qt's standard paths are in test mode and its user
// settings written nowhere (KeepNoUserSettings), so that no test writes to the
// home folder. Throws as DriveFixture does.
class Fixture : public DriveFixture {
 public:
  Fixture();
};
