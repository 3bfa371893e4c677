// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "host/fs/FileStream.h"

// The text view's whole text as it holds it, in one write.
void TForm1::ButSaveMemoClick(TObject*) {
  if (!SavDlg->Execute())
    return;
  TFileStream stream(SavDlg->FileName);
  const AnsiString text = Mem1->Text();
  stream.WriteBuffer(text.data(), text.size());
  stream.Close();
}
