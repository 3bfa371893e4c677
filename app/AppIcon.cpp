// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppIcon.h"

#include <QPainter>
#include <QPixmap>

// One design on a 16-unit grid, painted at any size.
QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(size / 16.0, size / 16.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 128));  // navy page
  p.drawRect(0, 0, 16, 16);
  p.setBrush(QColor(255, 255, 0));  // folder
  p.drawRect(1, 2, 3, 1);
  p.drawRect(1, 3, 6, 4);
  p.setBrush(QColor(255, 255, 255));  // the listed lines, indented like a tree
  p.drawRect(3, 9, 10, 1);
  p.drawRect(5, 11, 9, 1);
  p.drawRect(5, 13, 7, 1);
  p.setBrush(QColor(0, 255, 255));
  p.drawRect(9, 3, 6, 1);
  p.drawRect(9, 5, 4, 1);
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(AppIconImage(16)));
  icon.addPixmap(QPixmap::fromImage(AppIconImage(32)));
  return icon;
}
