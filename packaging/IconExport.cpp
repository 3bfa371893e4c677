// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the application icon as PNG files for the desktop's icon theme:
//   viduviza-icon-export OUTPUT_DIR SIZE...   (writes viduviza-SIZE.png)
#include <cstdio>

#include <QString>

#include "app/AppIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: viduviza-icon-export OUTPUT_DIR SIZE...\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size < 1 || size > 1024) {
      std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
      return 2;
    }
    const QString file = QStringLiteral("%1/viduviza-%2.png").arg(dir).arg(size);
    if (!AppIconImage(size).save(file)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
