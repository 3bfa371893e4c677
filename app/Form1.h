// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/base/AnsiString.h"
#include "host/controls/Controls.h"
#include "host/controls/DirectoryListBox.h"
#include "host/controls/Memo.h"
#include "host/controls/RadioGroup.h"
#include "host/controls/SaveDialog.h"
#include "host/controls/TreeView.h"
#include "host/runtime/Form.h"

// The main window. The program's logic lives in its event handlers and in the
// two listing routines; every handler is connected through RunHandler.
class TForm1 : public TForm {
  Q_OBJECT

 public:
  // Creates the window from its definition, then runs FormCreate (an error in
  // it goes to the error display and creation goes on).
  explicit TForm1(QWidget* parent = nullptr);

  TLabel* Label1;
  TPanel* Panel1;
  TLabel* Label2;
  TLabel* Label3;
  TDirectoryListBox* DirLis;
  TRadioGroup* Rad2;
  TRadioGroup* Rad1;
  TButton* ButDurchsuchen;
  TButton* ButSaveTree;
  TButton* ButSaveMemo;
  TEdit* EdiPrefix;
  TCheckBox* ChkPrefix;
  TPanel* Panel2;
  TTreeView* Tree1;
  TMemo* Mem1;
  TSaveDialog* SavDlg;

  void FormCreate(TObject* Sender);
  void FormResize(TObject* Sender);
  void DirLisChange(TObject* Sender);
  void Rad2Click(TObject* Sender);
  void ButDurchsuchenClick(TObject* Sender);
  void ButSaveTreeClick(TObject* Sender);
  void ButSaveMemoClick(TObject* Sender);

 private:
  void LoadDefinition();
  void LoadSaveDialogDefinition();
  void AddSubDirs(const AnsiString& path, TTreeNode parent, TTreeView* tree);
  void AddFiles(const AnsiString& path, TMemo* memo);
};
