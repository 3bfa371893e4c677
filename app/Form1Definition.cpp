#include "Form1.h"

#include "host/Handler.h"

namespace {

template <typename Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

}  // namespace

// The window's definition: every control in creation order (later ones lie on
// top), with its parent, place and size, caption and initial value.
void TForm1::LoadDefinition() {
  setWindowTitle(QStringLiteral("Viduviza: Auflistung von Dateien oder Unterverzeichnissen in einem Verzeichnis"));
  setGeometry(211, 124, 723, 532);

  Label1 = Place(new TLabel(this), "Label1", 328, 448, 3, 13);
  Panel1 = Place(new TPanel(this), "Panel1", 336, 0, 379, 500);
  Label2 = Place(new TLabel(QStringLiteral("Prefix:"), Panel1), "Label2", 112, 464, 29, 13);
  Label3 = Place(new TLabel(QStringLiteral("Select Desired Root Directory by Double Click:"), Panel1), "Label3",
                 16, 8, 220, 13);
  DirLis = Place(new TDirectoryListBox(Panel1), "DirLis", 16, 24, 345, 337);
  Rad2 = Place(new TRadioGroup(QStringLiteral("Drive:"), {"A", "C", "D", "E", "F", "G"}, Panel1), "Rad2", 16, 368,
               73, 89);
  Rad2->SetItemIndex(1);
  Rad1 = Place(new TRadioGroup(QStringLiteral("List To Window:"), {"Directory Tree", "File List"}, Panel1), "Rad1",
               112, 368, 105, 57);
  Rad1->SetItemIndex(0);
  ButDurchsuchen = Place(new TButton(QStringLiteral("Do Listing"), Panel1), "ButDurchsuchen", 112, 432, 105, 25);
  ButSaveTree = Place(new TButton(QStringLiteral("Directory Tree Save To:"), Panel1), "ButSaveTree", 232, 376, 129, 25);
  ButSaveMemo = Place(new TButton(QStringLiteral("File List Save To:"), Panel1), "ButSaveMemo", 232, 408, 129, 25);
  EdiPrefix = Place(new TEdit(Panel1), "EdiPrefix", 144, 464, 217, 21);
  ChkPrefix = Place(new TCheckBox(QStringLiteral("Add Prefix To All Items"), Panel1), "ChkPrefix", 232, 440, 129, 17);
  Panel2 = Place(new TPanel(this), "Panel2", 0, 0, 336, 500);
  Tree1 = Place(new TTreeView(Panel2), "Tree1", 16, 16, 289, 449);
  Tree1->setIndentation(19);
  Mem1 = Place(new TMemo(Panel2), "Mem1", 16, 16, 305, 449);

  setTabOrder(DirLis, Rad2);
  setTabOrder(Rad2, Rad1);
  setTabOrder(Rad1, ButDurchsuchen);
  setTabOrder(ButDurchsuchen, ButSaveTree);
  setTabOrder(ButSaveTree, ButSaveMemo);
  setTabOrder(ButSaveMemo, EdiPrefix);
  setTabOrder(EdiPrefix, ChkPrefix);
  setTabOrder(ChkPrefix, Tree1);
  setTabOrder(Tree1, Mem1);

  ConnectHandler(DirLis, &TDirectoryListBox::Change, this, &TForm1::DirLisChange);
  ConnectHandler(Rad2, &TRadioGroup::Click, this, &TForm1::Rad2Click);
  ConnectHandler(ButDurchsuchen, &QPushButton::clicked, this, &TForm1::ButDurchsuchenClick);
}
