// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/PanelAccessible.h"

#include <QAccessibleWidget>

#include "host/controls/Controls.h"

namespace {

QAccessibleInterface* PanelAccessible(const QString&, QObject* object) {
  auto* panel = dynamic_cast<TPanel*>(object);
  // Null for any other object lets Qt go on to its other factories.
  return panel ? new QAccessibleWidget(panel, QAccessible::Pane) : nullptr;
}

}  // namespace

void ShowPanelsAsPanes() {
  // A local static is initialized once, so later calls skip the lambda.
  [[maybe_unused]] static const bool installed = [] {
    QAccessible::installFactory(PanelAccessible);
    return true;
  }();
}
