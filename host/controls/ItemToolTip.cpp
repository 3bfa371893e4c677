// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/ItemToolTip.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QStyle>
#include <QToolTip>

#include "host/controls/WrappedText.h"

namespace {

// The widest text a tooltip can hold on the screen at point: the screen's
// width less the tooltip's margins and frame on both sides, and a few pixels
// that the label's own measure may differ by.
int WidestToolTipText(const QWidget& widget, const QPoint& point) {
  const QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen)
    screen = widget.screen();
  const int frame = 1 + widget.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth);
  constexpr int kSlack = 8;
  return screen->availableGeometry().width() - 2 * frame - kSlack;
}

}  // namespace

void ShowWholeTextIfCut(const QHelpEvent& event, QAbstractItemView& view, const QRect& place,
                        int width, const QString& text) {
  QWidget* viewport = view.viewport();
  const bool cut =
      width > place.width() || place.left() < 0 || place.left() + width > viewport->width();
  if (!cut) {
    QToolTip::hideText();
    return;
  }
  const QString whole =
      WrappedToWidth(text, QToolTip::font(), WidestToolTipText(view, event.globalPos()));
  QToolTip::showText(event.globalPos(), whole, viewport, place);
}
