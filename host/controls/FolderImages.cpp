// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/controls/FolderImages.h"

#include <QPainter>
#include <QPolygon>

namespace {

// Paints the three folder images in code and hands them out as shared icons, with a matching
// phrase for each kind. Draw paints the back first and the front over it; a closed folder has no
// front, so it returns early.
QPixmap Draw(FolderImage kind) {
  QPixmap pixmap(16, 15);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  const QColor outline(128, 128, 0);
  const QColor body = kind == FolderImage::Current ? QColor(255, 255, 0) : QColor(192, 192, 0);
  p.setPen(outline);
  p.setBrush(body);
  // Tab and back of the folder.
  p.drawPolygon(QPolygon({{1, 3}, {5, 3}, {6, 4}, {13, 4}, {13, 13}, {1, 13}}));
  if (kind == FolderImage::Closed)
    return pixmap;
  // An open folder's front leans forward.
  p.setBrush(kind == FolderImage::Current ? QColor(255, 255, 128) : QColor(255, 255, 0));
  p.drawPolygon(QPolygon({{3, 7}, {15, 7}, {13, 13}, {1, 13}}));
  return pixmap;
}

}  // namespace

const QIcon& FolderIcon(FolderImage kind) {
  // Made on the first call, as a QPixmap needs the QGuiApplication to exist. The order must be
  // that of the enum, whose value is the index: Closed is 2.
  static const QIcon icons[] = {QIcon(Draw(FolderImage::Open)), QIcon(Draw(FolderImage::Current)),
                                QIcon(Draw(FolderImage::Closed))};
  return icons[static_cast<int>(kind)];
}

QString FolderDescription(FolderImage kind) {
  switch (kind) {
    case FolderImage::Open:
      return QStringLiteral("open folder");
    case FolderImage::Current:
      return QStringLiteral("current folder");
    case FolderImage::Closed:
      break;
  }
  return QStringLiteral("subfolder");
}
