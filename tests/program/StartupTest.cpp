// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's start-up sets for the whole process: Qt keeps no settings
// between runs (its file dialog writes nothing under the home folder), and
// Qt's own texts follow the system locale (run with LC_ALL=de_DE.UTF-8); and
// what it says when there is no display.
#include <functional>

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include "app/Form1.h"
#include "host/runtime/HostStartup.h"
#include "tests/support/Fixture.h"

namespace {

// Every path below folder, hidden ones included.
QStringList Everything(const QString& folder) {
  QStringList paths;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    paths << it.next();
  paths.sort();
  return paths;
}

// Hands the next modal file dialog to answer once it is open.
void WhenTheDialogOpens(const std::function<void(QFileDialog&)>& answer) {
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    answer(*dialog);
  });
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 public:
  explicit StartupTest(QString home) : home_(std::move(home)) {}

 private:
  QString home_;

 private slots:
  // Runs first, before any fixture: only the start-up has moved the settings.
  void qtSettingsAreWrittenNowhere() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.setValue(QStringLiteral("probe"), 1);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::AccessError);
    QVERIFY2(!settings.fileName().startsWith(home_), qPrintable(settings.fileName()));
    QVERIFY(!QFileInfo::exists(settings.fileName()));
  }

  // Without a display the program says so, and where to start it so that its
  // window can be seen: not under a virtual display that nobody sees, where
  // it would wait for a user who can never close it.
  void withoutADisplaySaysWhereToStart() {
    const QByteArray names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    QList<QByteArray> kept;
    for (const QByteArray& name : names) {
      kept << qgetenv(name.constData());
      qunsetenv(name.constData());
    }
    const QString said = MissingDisplayMessage();
    for (int i = 0; i < kept.size(); ++i) {
      if (!kept[i].isEmpty())
        qputenv(names[i].constData(), kept[i]);
    }
    QVERIFY(said.contains(QStringLiteral("no display")));
    QVERIFY(said.contains(QStringLiteral("desktop")));
    QVERIFY2(!said.contains(QStringLiteral("xvfb")), qPrintable(said));
    QVERIFY(!said.contains(u'\n'));
  }

  void aSaveWritesNothingUnderTheHomeFolder() {
    Fixture f;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QStringList before = Everything(home_);
    WhenTheDialogOpens([](QFileDialog& dialog) {
      // The save shows the busy cursor; the user chooses with the normal one.
      QVERIFY(QGuiApplication::overrideCursor());
      QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
      auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name);
      QTest::keyClicks(name, "list");
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.ButSaveMemo, Qt::LeftButton);
    QVERIFY(QFileInfo::exists(QString::fromStdString(f.Path("list.txt"))));
    QCOMPARE(Everything(home_), before);
    // Nor anywhere else: the next dialog finds no history, last folder or columns.
    QCOMPARE(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).allKeys(), QStringList());
  }

  void saveDialogSpeaksTheSystemLanguage() {
    if (QLocale().language() != QLocale::German)
      QSKIP("needs LC_ALL=de_DE.UTF-8, as ctest runs it");
    Fixture f;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QString title;
    QString cancel;
    WhenTheDialogOpens([&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      QVERIFY(buttons);
      cancel = buttons->button(QDialogButtonBox::Cancel)->text();
      dialog.reject();
    });
    QTest::mouseClick(form.ButSaveTree, Qt::LeftButton);
    QCOMPARE(title, QString("Speichern unter"));
    QCOMPARE(cancel, QString("Abbrechen"));
  }
};

int main(int argc, char** argv) {
  // A home folder of the test's own, so that anything written there shows.
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  qputenv("HOME", QFile::encodeName(home.path()));
  for (const char* moved : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    qunsetenv(moved);
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  StartHost();
  StartupTest test(home.path());
  return QTest::qExec(&test, argc, argv);
}

#include "StartupTest.moc"
