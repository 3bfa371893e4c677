// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Opens the directory at an absolute host path of any length with the given
// open(2) flags (O_DIRECTORY is always added, so nothing else is ever opened and
// a FIFO cannot block). A path longer than PATH_MAX is opened component by
// component. Returns the descriptor, or -1 with errno set.
int OpenDirectory(const std::string& hostPath, int flags);
