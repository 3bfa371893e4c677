#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Viduviza and runs every test, headless. With --sanitize the build and
# the tests run under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Validators of the desktop files, what building and trying the package needs
# (scdoc for the manual page), and the checks a distribution runs on it:
# lintian, hardening-check (in devscripts) and man for the manual page. Then
# virtual screens and a window manager (openbox) for the window's tests, a
# dark style for its layout test, Qt's translations for the start-up test, and
# FUSE for the walk's tests on file systems that hang or lie.
scripts/install-deps.sh desktop-file-utils appstream scdoc dpkg-dev file xvfb xauth x11-utils openbox \
  lintian devscripts man-db adwaita-qt6 qt6-translations-l10n fuse3 libfuse3-dev pkg-config

# The builds are presets (CMakePresets.json): "default" builds the program, its
# tests and the package files; "sanitize" the program and its tests only.
if [ "${1:-}" = "--sanitize" ]; then
  preset=sanitize
  build_dir=build-sanitize
else
  preset=default
  build_dir=build
fi
scripts/build.sh "$build_dir" --preset "$preset"
status=0
ctest --preset "$preset" || status=$?
# ctest names the tests it skipped but not why; each said why in its output.
grep -h "^Skipped: " "$build_dir/Testing/Temporary/LastTest.log" | sort | uniq -c || true
exit $status
