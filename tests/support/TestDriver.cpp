// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestDriver.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/fs/search/DirectorySearch.h"
#include "tests/support/DriveFixture.h"

namespace {

bool g_canMount = false;

}  // namespace

void List(TForm1& form, const AnsiString& directory, ListingMode mode) {
  form.DirLis->SetDirectory(directory);
  QCOMPARE(form.DirLis->Directory(), directory);
  form.Rad1->SetItemIndex(mode);
  QTest::mouseClick(form.ButDurchsuchen, Qt::LeftButton);
}

QByteArray TreeText(TForm1& form) {
  QByteArray out;
  form.Tree1->Items.ForEachInPreOrder([&](TTreeNode node, int level) {
    // The level is the number of tabs: a root "A" with a child "B" gives "A\n\tB\n".
    out += QByteArray(level, '\t') + QByteArray::fromStdString(node.Text()) + '\n';
  });
  return out;
}

QByteArrayList TreeNodeTexts(TForm1& form) {
  QByteArrayList texts;
  form.Tree1->Items.ForEachInPreOrder(
      [&](TTreeNode node, int) { texts << QByteArray::fromStdString(node.Text()); });
  return texts;
}

void EnterPrivateMounts() {
  g_canMount = EnterPrivateMountNamespace();
}

bool CanMount() {
  return g_canMount;
}

void WalkAsTheEnvironmentSays() {
  const char* readAheadSetting = std::getenv("VIDUVIZA_READ_AHEAD");
  // A string_view cannot be built from null, so an unset variable becomes empty text, which
  // matches neither name and selects kAsTheProgramRuns.
  const std::string_view readAhead = readAheadSetting ? readAheadSetting : "";
  SetTestReadAhead(readAhead == "always"  ? TestReadAhead::kAsOnADisk
                   : readAhead == "share" ? TestReadAhead::kAsOnAShare
                                          : TestReadAhead::kAsTheProgramRuns);
  const char* plain = std::getenv("VIDUVIZA_PLAIN_SYSTEM_CALLS");
  // Only the exact text "1" turns this on; "0", "true" or an unset variable passes false.
  SetPlainSystemCalls(plain && std::string_view(plain) == "1");
}

bool TakeAsRootArgument(int& argc, char** argv) {
  // The count is tested first, because with no arguments argv[1] is null and strcmp must not get
  // it.
  if (argc < 2 || std::strcmp(argv[1], "--as-root") != 0)
    return false;
  // For {prog, --as-root, -v, null} with argc 3, -v moves to index 1 and the null to index 2, then
  // argc becomes 2.
  for (int i = 1; i < argc; ++i)
    argv[i] = argv[i + 1];  // argv[argc] is the null pointer, moved along
  --argc;
  return true;
}

bool MayRunRootTests() {
  if (geteuid() == 0)
    return true;
  std::printf("Skipped: needs root, for files of two owners, device nodes and mounts\n");
  return false;
}
