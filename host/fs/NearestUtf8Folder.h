// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A folder as a dialog that takes UTF-8 paths only (Qt's file dialog, which
// loses the other bytes) can reach it: the nearest folder on its path, itself
// or an ancestor, whose path is UTF-8, and the path from there down to the
// folder, relative, empty when the folder's own path is UTF-8.
struct Utf8Folder {
  std::string shown;
  std::string below;
};

// hostFolder, an absolute path, as above; "/" is UTF-8 in any case. Never
// fails.
Utf8Folder NearestUtf8Folder(const std::string& hostFolder);
