// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

// A captioned group of radio items in one column, sharing the height below the
// caption. Click() is emitted when the user selects an item that was not
// selected; setting ItemIndex from the program emits nothing. Tab enters the
// group at its selected item (the first when none is), arrows move among items.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  // The selected item's index, or -1 when none is selected.
  int ItemIndex() const { return buttons_.checkedId(); }
  void SetItemIndex(int index);

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Only the item that Tab enters at takes the focus from Tab.
  void UpdateTabStop();

  QButtonGroup buttons_;
  bool programmatic_ = false;
};
