#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window with a sample listing into docs/window.png (the README's
# picture), headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo --target WindowPicture
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/tools/WindowPicture docs/window.png
echo "Wrote docs/window.png"
