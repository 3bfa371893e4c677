#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window with a sample listing, headless, into the README's
# pictures: docs/window.png at 96 DPI in the default style, and
# docs/window-dark-144.png in a dark style (Adwaita-Dark) at 144 DPI (150 %).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh adwaita-qt6
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo --target WindowPicture
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/tools/WindowPicture docs/window.png
# A screen where the window fits at 150 %.
QT_QPA_PLATFORM=offscreen:configfile=tests/program/screens/desktop-1920x1080.json \
  QT_FONT_DPI=144 QT_STYLE_OVERRIDE=Adwaita-Dark build/tools/WindowPicture docs/window-dark-144.png
echo "Wrote docs/window.png and docs/window-dark-144.png"
