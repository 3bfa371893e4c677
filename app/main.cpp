#include <cstdio>
#include <memory>

#include <QApplication>

#include "Form1.h"
#include "host/HostStartup.h"

int main(int argc, char** argv) {
  if (const QString missing = MissingDisplayMessage(); !missing.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(missing));
    return 1;
  }
  QApplication application(argc, argv);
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
