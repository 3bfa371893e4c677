// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the application icon as PNG files for the desktop's icon theme:
//   viduviza-icon-export OUTPUT_DIR   (writes viduviza-16.png, viduviza-32.png)
#include <cstdio>

#include <QString>

#include "app/AppIcon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: viduviza-icon-export OUTPUT_DIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 32}) {
    const QString file = QStringLiteral("%1/viduviza-%2.png").arg(dir).arg(size);
    if (!AppIconImage(size).save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
