// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The directory list's 16 x 15 line images, drawn by this program.
enum class FolderImage { Open, Current, Closed };

// The image for a kind of line, made once. Never fails.
const QIcon& FolderIcon(FolderImage kind);

// What the image says of its line, for screen readers: "open folder" (an
// ancestor of the current folder), "current folder" or "subfolder". Never
// fails.
QString FolderDescription(FolderImage kind);
