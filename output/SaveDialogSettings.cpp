// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"

// One dialog serves both save commands, so the chosen path and filter carry
// over from one save to the next.
void TForm1::LoadSaveDialogDefinition() {
  SavDlg = new TSaveDialog(this);
  SavDlg->setObjectName(QStringLiteral("SavDlg"));
  SavDlg->Filter = "Textdateien|*.txt|AlleDateien|*.*";
  SavDlg->FilterIndex = 0;
  SavDlg->DefaultExt = "*.txt";
}
