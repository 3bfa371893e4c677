/*
 * Shows a group box with one radio button per item and reports the user's choice through Click. A
 * button's id in buttons_ is its item's index, which is how SetItemIndex finds it. Changes made by
 * SetItemIndex stay silent because programmatic_ is set around them.
 */
#include "RadioGroup.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  for (int i = 0; i < items.size(); ++i)
    buttons_.addButton(new QRadioButton(items[i], this), i);
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    // One change toggles two buttons, the old one off and the new one on; only the latter counts.
    if (checked && !programmatic_)
      emit Click();
  });
}

void TRadioGroup::SetItemIndex(int index) {
  programmatic_ = true;
  if (QAbstractButton* b = buttons_.button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = buttons_.checkedButton()) {
    // An index without a button, such as -1, clears the choice. An exclusive group refuses to
    // uncheck its checked button, so exclusivity is lifted for that moment.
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
  if (items.isEmpty())
    return;
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect inside =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  // Rounds down: 100 pixels for 3 items give 33 each and leave one pixel free at the bottom.
  const int itemHeight = inside.height() / static_cast<int>(items.size());
  for (int i = 0; i < items.size(); ++i) {
    items[i]->setGeometry(inside.left() + 4, inside.top() + i * itemHeight,
                          qMax(0, inside.width() - 6), itemHeight);
  }
}
