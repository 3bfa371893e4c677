// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <type_traits>

#include <QApplication>
#include <QByteArray>
#include <QByteArrayList>
#include <QTest>

#include "app/Form1.h"

// What the tests of the main window do over and over: choose a folder and list
// it, read the tree back, and run under mounts of their own.

// The items of "List To Window:" (Rad1), by index.
enum ListingMode { kTree = 0, kFileList = 1 };

// Chooses directory in the directory list, checks that it is the chosen one
// (a failed check ends the calling test), picks mode and clicks "Do Listing".
void List(TForm1& form, const AnsiString& directory, ListingMode mode);

// The tree as the tree file would hold it: a tab per ancestor, one node a line.
// Empty when the tree is.
QByteArray TreeText(TForm1& form);

// The tree's node texts in pre-order, without their levels. Empty when the tree is.
QByteArrayList TreeNodeTexts(TForm1& form);

// Gives this process mounts of its own, if it may mount, and remembers whether
// it got them. Call it before any thread starts. Never fails.
void EnterPrivateMounts();

// Whether EnterPrivateMounts gave this process mounts of its own, so that a
// test may mount; false before it ran.
bool CanMount();

// Makes every walk read ahead, although the fixture is cached, with as many
// workers as where reads wait for a disk when the environment's
// VIDUVIZA_READ_AHEAD is "always", or as on a network share when it is
// "share", and read with the plain system calls alone, as where io_uring and
// openat2 are missing or refused, when VIDUVIZA_PLAIN_SYSTEM_CALLS is "1".
// Never fails.
void WalkAsTheEnvironmentSays();

// The exit code of a test program whose tests cannot run here at all, which
// ctest shows as skipped (its SKIP_RETURN_CODE).
constexpr int kSkippedExitCode = 77;

// Takes "--as-root" out of the command line when it is the first argument.
// Returns whether it was there. Never fails.
bool TakeAsRootArgument(int& argc, char** argv);

// Whether this process may run the tests that need root (files of two owners,
// device nodes, fanotify, mounts); when not, says why on standard output, in
// the line "Skipped: <why>". Never fails.
bool MayRunRootTests();

// The main of a test that mounts: private mounts first (see CanMount), then
// Test's functions under an application object, walking as the environment
// says; with "--as-root" first on the command line, RootTest's
// functions instead, the tests that need root. Returns QTest::qExec's result,
// or kSkippedExitCode when the tests that need root cannot run here.
template <class Test, class RootTest = void>
int RunWithPrivateMounts(int argc, char** argv) {
  EnterPrivateMounts();
  WalkAsTheEnvironmentSays();
  const bool asRoot = TakeAsRootArgument(argc, argv);
  QApplication app(argc, argv);
  if constexpr (!std::is_void_v<RootTest>) {
    if (asRoot) {
      if (!MayRunRootTests())
        return kSkippedExitCode;
      RootTest test;
      return QTest::qExec(&test, argc, argv);
    }
  }
  Test test;
  return QTest::qExec(&test, argc, argv);
}
