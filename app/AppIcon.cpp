// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The large picture's strokes come out thinner than a pixel below 20
  // pixels; the small one is drawn in whole pixels at 16.
  constexpr int kSmallest = 20;
  QSvgRenderer picture(size < kSmallest ? QStringLiteral(":/viduviza-16.svg")
                                        : QStringLiteral(":/viduviza.svg"));
  QPainter p(&image);
  picture.render(&p);
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}
