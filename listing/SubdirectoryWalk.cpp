// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "host/fs/search/DirectorySearch.h"

// Adds a node for every plain subdirectory (attribute word exactly
// faDirectory: no link, mount root, hidden or read-only one) and walks into it
// before moving on, so siblings keep the file system's order until sorted.
void TForm1::AddSubDirs(const AnsiString& path, TTreeNode parent, TTreeView* tree) {
  TSearchRec sr;
  if (FindFirst(path + "*.*", faDirectory, sr) != 0)
    return;
  do {
    if (sr.Name != "." && sr.Name != ".." && sr.Attr == faDirectory) {
      TTreeNode node = tree->Items.AddChild(parent, sr.Name);
      if (ChkPrefix->Checked())
        node.SetText(EdiPrefix->Text() + sr.Name);
      AddSubDirs(path + sr.Name + "\\", node, Tree1);
    }
  } while (FindNext(sr) == 0);
  FindClose(sr);
}
