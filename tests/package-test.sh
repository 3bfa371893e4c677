#!/usr/bin/env bash
# Builds the Debian package from the build folder given as argument, checks
# what it holds and what it depends on, unpacks it into a scratch root and
# starts the installed program, as its desktop entry says, under a virtual
# display until its window appears.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/viduviza_*.deb)

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/viduviza ./usr/share/applications/viduviza.desktop \
    ./usr/share/icons/hicolor/16x16/apps/viduviza.png ./usr/share/icons/hicolor/32x32/apps/viduviza.png \
    ./usr/share/icons/hicolor/scalable/apps/viduviza.svg ./usr/share/metainfo/org.viduviza.Viduviza.metainfo.xml; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Package)" = viduviza ] || { echo "wrong package name"; exit 1; }
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libc6; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done

dpkg -x "$deb" "$work/root"
command=$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/viduviza.desktop")
[ "$command" = viduviza ] || { echo "unexpected Exec=$command"; exit 1; }
cd "$work"
unset QT_QPA_PLATFORM  # a real X window on the virtual display
xvfb-run -a bash -c '
  "$0" & pid=$!
  for _ in $(seq 100); do
    if xwininfo -root -tree | grep -q "Viduviza: Auflistung"; then kill $pid; exit 0; fi
    sleep 0.1
  done
  kill $pid; echo "no window appeared"; exit 1' "$work/root/usr/bin/$command"
echo "package: builds, holds its files, and its program shows its window"
