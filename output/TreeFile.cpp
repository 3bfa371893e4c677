// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "host/fs/FileStream.h"

// Every node, expanded or not, in pre-order: a tab per ancestor, the text's
// bytes, CR LF. Every write is checked.
void TForm1::ButSaveTreeClick(TObject*) {
  if (!SavDlg->Execute())
    return;
  TFileStream stream(SavDlg->FileName);
  AnsiString line;
  Tree1->Items.ForEachInPreOrder([&](TTreeNode node, int level) {
    line.assign(static_cast<size_t>(level), '\t');
    line += node.Text();
    line += "\r\n";
    stream.WriteBuffer(line.data(), line.size());
  });
  stream.Close();
}
