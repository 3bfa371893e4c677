#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Viduviza and runs every test, headless. With --sanitize the build and
# the tests run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Validators of the desktop files, what building and trying the package needs,
# and the checks a distribution runs on it: lintian, hardening-check (in
# devscripts) and man for the manual page. Then a dark style for the window's
# layout test and Qt's translations for the start-up test. FUSE for the walk's
# tests on file systems that hang or lie.
scripts/install-deps.sh desktop-file-utils appstream dpkg-dev file xvfb xauth x11-utils \
  lintian devscripts man-db adwaita-qt6 qt6-translations-l10n fuse3 libfuse3-dev pkg-config

if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  scripts/build.sh "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DVIDUVIZA_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  build_dir=build
  scripts/build.sh "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure
