// SPDX-License-Identifier: GPL-3.0-or-later
// The walk's memory by depth: each level costs the same few hundred bytes
// however deep it lies, so that no level keeps a whole path of its own. A
// program of its own, run once: the chains take a while to make and remove.
#include <QtTest>

#include "app/Form1.h"
#include "host/runtime/StackRoom.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestDriver.h"

class WalkMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  void memoryGrowsLinearlyWithDepth() {
    const auto listChain = [](int levels) {
      Fixture f;
      f.Chain("", "d", levels);
      const long growth = PeakGrowthKb([] {
        TForm1 form;
        List(form, "C:\\", kTree);
      });
      f.RemoveChain("d");
      return growth;
    };
    const long small = listChain(5000);
    const long large = listChain(20000);
    qInfo("peak memory growth: %ld KiB for 5,000 levels, %ld KiB for 20,000", small, large);
    QVERIFY(small > 0 && large > 0);
    QVERIFY2(large < 6 * small, "memory grows faster than the depth");
  }
};

int main(int argc, char** argv) {
  RaiseStackLimit();
  return RunWithPrivateMounts<WalkMemoryTest>(argc, argv);
}

#include "WalkMemoryTest.moc"
