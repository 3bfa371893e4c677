#include "RadioGroup.h"

#include <QRadioButton>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  for (int i = 0; i < items.size(); ++i) buttons_.addButton(new QRadioButton(items[i], this), i);
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && !programmatic_) emit Click();
  });
}

void TRadioGroup::SetItemIndex(int index) {
  programmatic_ = true;
  if (QAbstractButton* b = buttons_.button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = buttons_.checkedButton()) {
    buttons_.setExclusive(false);
    checked->setChecked(false);
    buttons_.setExclusive(true);
  }
  programmatic_ = false;
}

// One column below the caption; every item gets the same height.
void TRadioGroup::resizeEvent(QResizeEvent* e) {
  QGroupBox::resizeEvent(e);
  const QList<QAbstractButton*> items = buttons_.buttons();
  if (items.isEmpty()) return;
  const int top = fontMetrics().height() + 1;
  const int itemHeight = qMax(0, (height() - top - 5) / static_cast<int>(items.size()));
  for (int i = 0; i < items.size(); ++i) items[i]->setGeometry(8, top + i * itemHeight, qMax(0, width() - 10), itemHeight);
}
