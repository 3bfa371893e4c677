#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command several times, each a fresh start, on a virtual screen of its
# own managed by openbox, as a user's desktop is:
#   under-window-manager.sh WIDTHxHEIGHT DPI STARTS COMMAND [ARGUMENT...]
# Fails when a start fails, or when the screen or the window manager is not
# ready within a few seconds.
set -euo pipefail
size=$1
dpi=$2
starts=$3
shift 3

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Waits up to ten seconds for a check to pass; shows what was said otherwise.
await() {
  local what=$1
  local log=$2
  shift 2
  for _ in $(seq 100); do
    if "$@"; then
      return 0
    fi
    sleep 0.1
  done
  echo "$what: not ready after ten seconds" >&2
  cat "$log" >&2
  exit 1
}

# Xvfb takes a free display itself and writes its number once it listens.
# Without -noreset it would start afresh whenever its last client leaves,
# refusing a client that comes just then.
Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi "$dpi" -nolisten tcp -noreset \
  3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
await Xvfb "$work/xvfb.log" test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")
display_ready() {
  xdpyinfo >/dev/null 2>&1
}
await Xvfb "$work/xvfb.log" display_ready

# A window manager is at work once it names its check window on the root.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
await openbox "$work/openbox.log" wm_ready

for start in $(seq "$starts"); do
  echo "start $start of $starts on ${size} at $dpi DPI${QT_FONT_DPI:+, QT_FONT_DPI=$QT_FONT_DPI}"
  "$@"
done
