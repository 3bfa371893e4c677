// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/FileDialogColumns.h"

#include <algorithm>

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QTreeView>
#include <QWindow>

namespace {

// The width of the widest date and time the detail view may show: any
// month's, with wide digits.
int WidestDate(const QFontMetrics& metrics, const QLocale& locale) {
  int widest = 0;
  for (int month = 1; month <= 12; ++month) {
    const QDateTime sample(QDate(2000, month, 28), QTime(20, 58, 58));
    widest = qMax(widest, metrics.horizontalAdvance(locale.toString(sample, QLocale::ShortFormat)));
  }
  return widest;
}

}  // namespace

void ShowEveryColumn(QFileDialog& dialog, const QRect& area) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view)
    return;
  QHeaderView* header = view->header();
  const QFontMetrics metrics = view->fontMetrics();
  const QLocale locale = QLocale::system();
  const QString types[] = {QFileIconProvider().type(QFileInfo(dialog.directory().absolutePath())),
                           QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment()};
  const int widest[] = {
      0,  // the name's column keeps its width
      metrics.horizontalAdvance(locale.formattedDataSize(1023 * 1024 + 1023)),
      std::max(metrics.horizontalAdvance(types[0]), metrics.horizontalAdvance(types[1])),
      WidestDate(metrics, locale),
  };
  // An item's text margins, and a little room besides.
  const int padding =
      2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;
  int columns = 0;
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i))
      continue;
    if (i > 0 && i < int(std::size(widest))) {
      header->resizeSection(
          i, std::max({header->sectionSize(i), header->sectionSizeHint(i), widest[i] + padding}));
    }
    columns += header->sectionSize(i);
  }
  // The view's own width less its frame holds the columns and a scroll bar.
  const int around = dialog.width() - view->width() + 2 * view->frameWidth();
  const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  const int wanted = around + columns + scrollBar;
  const QMargins frame = dialog.windowHandle() ? dialog.windowHandle()->frameMargins() : QMargins();
  const QSize room = area.size().shrunkBy(frame);
  dialog.resize(qBound(dialog.width(), wanted, room.width()), qMin(dialog.height(), room.height()));
}
