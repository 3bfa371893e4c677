#include "Form1.h"

#include "host/Handler.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  LoadDefinition();
  loaded_ = true;
  RunHandler([this] { FormCreate(this); });
}

void TForm1::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (loaded_) RunHandler([this] { FormResize(this); });
}

void TForm1::FormResize(TObject*) {
  const int w = width();
  const int h = height();
  Panel1->setGeometry(w - Panel1->width(), Panel1->y(), Panel1->width(), h);
  Panel2->setGeometry(Panel2->x(), Panel2->y(), w - Panel1->width(), h);
  Mem1->resize(Panel2->width() - 2 * Mem1->x(), Panel2->height() - 2 * Mem1->y());
  Tree1->resize(Panel2->width() - 2 * Tree1->x(), Panel2->height() - 2 * Tree1->y());
}
