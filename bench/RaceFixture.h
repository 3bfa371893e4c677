// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The folders of the share race: a folder to share, whose subfolder "tree"
// holds folders d0 to d7, each with a subfolder "inside", and beside each a
// link l0 to l7 to a folder outside the shared one, which holds a subfolder
// named kRaceMarker. Walks of the tree that never leave it never list the
// marker.
inline constexpr char kRaceMarker[] = "OUTSIDE";

// Makes the folders anew below base; returns the folder to share. Exits the
// program with a message when the disk refuses.
std::string MakeRaceFixture(const std::string& base);

// A user on the server, as the body of a SideProcess on the shared folder's
// tree: swaps each folder dN with the link lN beside it, over and over, until
// told to stop. Reports a swap that fails.
void SwapFoldersAndLinks(const char* tree, int up, int down);
