// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form1.h"
#include "host/fs/Drives.h"

// The save dialog starts where the program was started, before the directory
// list moves the working directory.
void TForm1::FormCreate(TObject*) {
  SavDlg->InitialDir = GetCurrentDirectory();
  DirLis->SetDirectory("C:");
  Rad2Click(this);
}

void TForm1::Rad2Click(TObject*) {
  static constexpr char kDrives[] = {'A', 'C', 'D', 'E', 'F', 'G'};
  const int index = Rad2->ItemIndex();
  if (index < 0 || index >= static_cast<int>(sizeof kDrives))
    return;
  DirLis->SetDrive(kDrives[index]);
}

void TForm1::DirLisChange(TObject*) {
  Label1->SetCaption(DirLis->Directory());
}
