#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program (only the program, not its tests) and starts it in the
# folder this script was called from.
set -euo pipefail
start_dir=$PWD
top=$(cd "$(dirname "$0")/.." && pwd)
# Said before a build that would be in vain, as the program says it.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "viduviza: no display to show its window on; start it on a desktop, or from one" \
    "over ssh -X; scripts/picture.sh renders the window into a picture without one" >&2
  exit 1
fi
# Qt's own texts (the save dialog's) in the user's language.
"$top/scripts/install-deps.sh" qt6-translations-l10n
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo --target viduviza
cd "$start_dir"
exec "$top/build/viduviza"
