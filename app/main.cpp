// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <memory>

#include <QApplication>

#include "Form1.h"
#include "host/runtime/HostStartup.h"

int main(int argc, char** argv) {
  if (const QString missing = MissingDisplayMessage(); !missing.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(missing));
    return 1;
  }
  // The program takes no arguments, and Qt would read its own from them
  // (-reverse, -geometry, -style): it gets the program's name only.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication application(qtArgc, qtArgv);
  StartHost();
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>();
  } catch (const Exception& error) {
    ShowFatalStartupError(error);
    return 1;
  }
  form->show();
  return application.exec();
}
