// SPDX-License-Identifier: GPL-3.0-or-later
// The window's place under a real window manager (run by
// under-window-manager.sh on a virtual screen managed by openbox): once the
// window manager has framed it, the whole window, frame and title bar
// included, lies on the screen's work area as the X server counts its pixels,
// at the designed place and size where they fit. The server is asked, not Qt,
// whose idea of the window's place may lag behind the window manager's.
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "app/Form1.h"
#include "host/runtime/ScreenFit.h"
#include "tests/support/FreshFixtureTest.h"

namespace {

const QRect kDesign(211, 124, 723, 532);  // the window's outer place and size

// What an X11 tool prints, or empty text when it fails.
QString Ask(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0)
    return QString();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The numbers of an xprop line "NAME(CARDINAL) = a, b, c, d".
QList<int> Numbers(const QString& xpropLine) {
  QList<int> numbers;
  const QString values = xpropLine.section(u'=', 1);
  for (const QString& value : values.split(u',', Qt::SkipEmptyParts))
    numbers << value.trimmed().toInt();
  return numbers;
}

// The number after "label:" in xwininfo's report.
int Field(const QString& report, const QString& label) {
  const QRegularExpression line(QRegularExpression::escape(label) +
                                QStringLiteral(":\\s*(-?\\d+)"));
  return line.match(report).captured(1).toInt();
}

// A window as the X server counts its pixels: the client area as xwininfo
// reports it, and the frame extents that the window manager sets on it.
struct ServerWindow {
  QRect client;
  QMargins frame;
  QRect Outer() const { return client.marginsAdded(frame); }
};

ServerWindow OnTheServer(WId window) {
  const QString id = QString::number(window);
  const QString client = Ask(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  const QList<int> extents =
      Numbers(Ask(QStringLiteral("xprop"), {QStringLiteral("-id"), id, "_NET_FRAME_EXTENTS"}));
  if (client.isEmpty() || extents.size() != 4)
    return {};
  return {QRect(Field(client, QStringLiteral("Absolute upper-left X")),
                Field(client, QStringLiteral("Absolute upper-left Y")),
                Field(client, QStringLiteral("Width")), Field(client, QStringLiteral("Height"))),
          QMargins(extents[0], extents[2], extents[1], extents[3])};
}

// The area the window manager leaves to windows, in the X server's pixels.
QRect WorkAreaOnTheServer() {
  const QList<int> area =
      Numbers(Ask(QStringLiteral("xprop"), {QStringLiteral("-root"), "_NET_WORKAREA"}));
  return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

}  // namespace

class WindowManagerTest : public FreshFixtureTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs an X11 display with a window manager (under-window-manager.sh)");
  }

  void opensWhollyOnTheScreen() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWindow* window = form.windowHandle();
    QVERIFY2(QTest::qWaitFor([window] { return !window->frameMargins().isNull(); }, 10000),
             "the window manager frames the window");
    QScreen* screen = form.screen();
    const QRect available = screen->availableGeometry();
    const QRect placed =
        ClientPlaceOnScreen(kDesign, available, window->frameMargins(),
                            {window->devicePixelRatio(), screen->geometry().topLeft()});
    // The window manager has moved and sized the window as asked once the
    // server's client area has the placed size, in its own pixels.
    const qreal scale = window->devicePixelRatio();
    ServerWindow server;
    const auto placedOnTheServer = [&] {
      server = OnTheServer(form.winId());
      const QSizeF asked = QSizeF(placed.size()) * scale;
      return qAbs(server.client.width() - asked.width()) <= 1 &&
             qAbs(server.client.height() - asked.height()) <= 1;
    };
    const bool arrived = QTest::qWaitFor(placedOnTheServer, 10000);
    const QRect outer = server.Outer();
    const QRect workArea = WorkAreaOnTheServer();
    qInfo() << "frame" << outer << "on the work area" << workArea << "at" << scale
            << "with the frame" << server.frame;
    QVERIFY2(arrived, "the window manager gives the window its placed size");
    QVERIFY(workArea.isValid());
    QVERIFY2(workArea.contains(outer), "the whole frame lies on the work area");
    if (available.contains(kDesign) && scale == 1)
      QCOMPARE(outer, kDesign);
    // Placed once: nothing moves it again after it was framed.
    QTest::qWait(500);
    QCOMPARE(OnTheServer(form.winId()).Outer(), outer);
  }
};

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
