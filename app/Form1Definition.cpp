// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessibleWidget>
#include <QScreen>

#include "AppIcon.h"
#include "Form1.h"
#include "host/controls/LegiblePalette.h"
#include "host/runtime/Handler.h"

namespace {

constexpr int kDesignTextHeight = 13;  // of the form's font at 96 pixels per inch
constexpr QRect kOuterPlace(211, 124, 723, 532);
// Label3 sizes itself to its caption: in the design font that is 220 pixels.
const QString kWidthReference = QStringLiteral("Select Desired Root Directory by Double Click:");
constexpr int kWidthReferenceWidth = 220;

// "MS Sans Serif" at 8 points (11 pixels at 96 pixels per inch), or the
// desktop's sans-serif at the same pixel height where it is missing.
QFont FormFont(const QWidget& form) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  const qreal dpi = form.screen() ? form.screen()->logicalDotsPerInchY() : 96;
  font.setPixelSize(qRound(11 * dpi / 96));
  return font;
}

// A sans-serif standing in for the design font is as high but wider, so the
// captions would not fit the controls sized for them. It is narrowed until a
// caption of known width (an auto-sized label's) is no wider than it is in the
// design font; narrowing changes no height.
void NarrowToDesignWidths(QFont& font, const QString& caption, int designWidth) {
  constexpr int kNarrowest = 50;  // percent; far below any sans-serif's need
  font.setStretch(QFont::Unstretched);
  while (font.stretch() > kNarrowest &&
         QFontMetrics(font).horizontalAdvance(caption) > designWidth) {
    font.setStretch(font.stretch() - 1);
  }
}

// Screen readers see the window as a frame (Qt's Window role); Qt would show a
// plain widget, even a top-level one, as a client area.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(TForm1::staticMetaObject.className()))
    return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

// The window's definition: every control in creation order (later ones lie on
// top), with its parent, place and size, caption, initial value and handler.
void TForm1::LoadDefinition() {
  setWindowTitle(QStringLiteral(
      "Viduviza: Auflistung von Dateien oder Unterverzeichnissen in einem Verzeichnis"));
  setWindowIcon(AppIcon());
  QFont font = FormFont(*this);
  SetScale(kDesignTextHeight, QFontMetrics(font).height());
  NarrowToDesignWidths(font, kWidthReference, Scaled(kWidthReferenceWidth));
  setFont(font);
  setPalette(LegiblePalette(palette()));  // before the controls, which take it on
  SetOuterPlace(kOuterPlace);

  Label1 = Place(new TLabel(this), "Label1", 328, 448, 3, 13);
  Panel1 = Place(new TPanel(this), "Panel1", 336, 0, 379, 500);
  Label2 = Place(new TLabel(QStringLiteral("Prefix:"), Panel1), "Label2", 112, 464, 29, 13);
  Label3 = Place(new TLabel(kWidthReference, Panel1), "Label3", 16, 8, kWidthReferenceWidth, 13);
  DirLis = Place(new TDirectoryListBox(Panel1), "DirLis", 16, 24, 345, 337);
  Rad2 = Place(new TRadioGroup(QStringLiteral("Drive:"), {"A", "C", "D", "E", "F", "G"}, Panel1),
               "Rad2", 16, 368, 73, 89);
  Rad2->SetItemIndex(1);
  Rad1 = Place(
      new TRadioGroup(QStringLiteral("List To Window:"), {"Directory Tree", "File List"}, Panel1),
      "Rad1", 112, 368, 105, 57);
  Rad1->SetItemIndex(0);
  ButDurchsuchen =
      Place(new TButton(QStringLiteral("Do Listing"), Panel1), "ButDurchsuchen", 112, 432, 105, 25);
  ButSaveTree = Place(new TButton(QStringLiteral("Directory Tree Save To:"), Panel1), "ButSaveTree",
                      232, 376, 129, 25);
  ButSaveMemo = Place(new TButton(QStringLiteral("File List Save To:"), Panel1), "ButSaveMemo", 232,
                      408, 129, 25);
  EdiPrefix = Place(new TEdit(Panel1), "EdiPrefix", 144, 464, 217, 21);
  ChkPrefix = Place(new TCheckBox(QStringLiteral("Add Prefix To All Items"), Panel1), "ChkPrefix",
                    232, 440, 129, 17);
  Panel2 = Place(new TPanel(this), "Panel2", 0, 0, 336, 500);
  Tree1 = Place(new TTreeView(Panel2), "Tree1", 16, 16, 289, 449);
  Tree1->setIndentation(Scaled(19));
  Mem1 = Place(new TMemo(Panel2), "Mem1", 16, 16, 305, 449);
  Mem1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LoadSaveDialogDefinition();

  // For screen readers; nothing visible changes.
  [[maybe_unused]] static const bool asFrame = [] {
    QAccessible::installFactory(FormAccessible);
    return true;
  }();
  Label2->setBuddy(EdiPrefix);
  Label3->setBuddy(DirLis);
  DirLis->setAccessibleName(Label3->text());
  Panel1->setAccessibleName(QStringLiteral("Listing Choices"));
  Panel2->setAccessibleName(QStringLiteral("Listing"));
  Tree1->setAccessibleName(QStringLiteral("Directory Tree"));
  Mem1->setAccessibleName(QStringLiteral("File List"));

  // Tab order: Panel1 (0) with its controls, then Panel2 (1) with its views.
  QWidget* order[] = {DirLis,      Rad2,      Rad1,      ButDurchsuchen, ButSaveTree,
                      ButSaveMemo, EdiPrefix, ChkPrefix, Tree1,          Mem1};
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    setTabOrder(order[i], order[i + 1]);
  DirLis->setFocus();

  ConnectHandler(DirLis, &TDirectoryListBox::Change, this, &TForm1::DirLisChange);
  ConnectHandler(Rad2, &TRadioGroup::Click, this, &TForm1::Rad2Click);
  ConnectHandler(ButDurchsuchen, &QPushButton::clicked, this, &TForm1::ButDurchsuchenClick);
  ConnectHandler(ButSaveTree, &QPushButton::clicked, this, &TForm1::ButSaveTreeClick);
  ConnectHandler(ButSaveMemo, &QPushButton::clicked, this, &TForm1::ButSaveMemoClick);
  OnResize = [this](TObject* sender) { FormResize(sender); };
}
