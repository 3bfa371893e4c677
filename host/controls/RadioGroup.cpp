// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/RadioGroup.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include "host/controls/ControlStyle.h"

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* style = new ControlStyle(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    item->setStyle(style);
    buttons_.addButton(item, i);
  }
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    UpdateTabStop();
    if (checked && !programmatic_)
      emit Click();
  });
  UpdateTabStop();
}

void TRadioGroup::UpdateTabStop() {
  const QList<QAbstractButton*> items = buttons_.buttons();
  QAbstractButton* stop = buttons_.checkedButton();
  if (!stop && !items.isEmpty())
    stop = items.first();
  for (QAbstractButton* item : items)
    item->setFocusPolicy(item == stop ? Qt::StrongFocus : Qt::ClickFocus);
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

// One column in the height that the style leaves below the caption; every item
// gets the same height. Across, the platform's places (from 8 pixels in to 2
// from the right edge): a style's wider margins would cut the captions.
void TRadioGroup::resizeEvent(QResizeEvent* e) {
  QGroupBox::resizeEvent(e);
  const QList<QAbstractButton*> items = buttons_.buttons();
  if (items.isEmpty())
    return;
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect inside =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  const int itemHeight = inside.height() / static_cast<int>(items.size());
  for (int i = 0; i < items.size(); ++i)
    items[i]->setGeometry(8, inside.top() + i * itemHeight, qMax(0, width() - 10), itemHeight);
}
