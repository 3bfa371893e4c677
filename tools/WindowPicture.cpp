// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window with a tree listing of a small sample folder into a
// PNG file (the README's pictures): WindowPicture OUTPUT.png. The style, the
// screen and its DPI come from Qt's environment (see scripts/picture.sh).
#include <cstdio>

#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include "app/Form1.h"
#include "tests/support/Fixture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: WindowPicture OUTPUT.png\n");
    return 2;
  }
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  Fixture f;  // makes its folder the working directory
  for (const char* dir :
       {"Projects", "Projects/viduviza", "Projects/viduviza/app", "Projects/viduviza/host",
        "Projects/viduviza/listing", "Projects/notes", "Music", "Music/Bach", "Music/Satie",
        "Photos", "Photos/2026", "Photos/2026/Summer", "Photos/2026/Winter"}) {
    f.Dir(dir);
  }
  f.Dir(".cache");
  f.File("readme.txt", "hello");
  TForm1 form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form))
    return 1;
  form.DirLis->SetDirectory("C:\\Projects");
  QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
  form.DirLis->SetDirectory("C:\\");
  QTest::qWait(50);
  if (!form.grab().save(output)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
