// SPDX-License-Identifier: GPL-3.0-or-later
#include "Form1.h"

#include "host/runtime/Handler.h"

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  LoadDefinition();
  Loaded();
  RunHandler([this] { FormCreate(this); });
}

// Panel1 keeps its width at the right edge, Panel2 takes the rest, and both
// views keep their margins inside Panel2. A size that would come out negative
// is an empty control.
void TForm1::FormResize(TObject*) {
  const auto place = [](QWidget* control, int left, int width, int height) {
    control->setGeometry(left, control->y(), qMax(0, width), qMax(0, height));
  };
  const int w = width();
  const int h = height();
  place(Panel1, w - Panel1->width(), Panel1->width(), h);
  place(Panel2, Panel2->x(), w - Panel1->width(), h);
  place(Mem1, Mem1->x(), Panel2->width() - 2 * Mem1->x(), Panel2->height() - 2 * Mem1->y());
  place(Tree1, Tree1->x(), Panel2->width() - 2 * Tree1->x(), Panel2->height() - 2 * Tree1->y());
}
