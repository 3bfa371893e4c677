// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"

// Lists the chosen directory in one of two views. The view comes to the front and is emptied, then
// AddSubDirs fills the tree or AddFiles the text; an index other than 0 or 1 changes neither view.
void TForm1::ButDurchsuchenClick(TObject*) {
  const AnsiString D = DirLis->Directory();
  // A drive root already ends in "\"; only these six roots are reachable.
  AnsiString searchPath = D + "\\";
  for (const char* root : {"A:\\", "C:\\", "D:\\", "E:\\", "F:\\", "G:\\"}) {
    if (D == root) {
      searchPath = D;
      break;
    }
  }

  switch (Rad1->ItemIndex()) {
    case 0: {
      Tree1->BringToFront();
      Tree1->Items.Clear();
      TTreeNode root = Tree1->Items.Add(D);
      if (ChkPrefix->Checked())
        root.SetText(EdiPrefix->Text() + D);
      AddSubDirs(searchPath, root, Tree1);
      root.Expand(true);
      root.AlphaSort(true);
      break;
    }
    case 1:
      Mem1->BringToFront();
      Mem1->Lines().Clear();
      // AddFiles puts the prefix on lines from index 3 on, so exactly three lines must precede its
      // own.
      Mem1->Lines().Add("Files in");
      Mem1->Lines().Add(D + ":");
      Mem1->Lines().Add("");
      AddFiles(searchPath, Mem1);
      break;
    default:
      break;
  }
}
