#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build folder given as argument and checks
# it as a distribution would: lintian, the files it holds, what it depends on,
# the changelog against the version, the manual page, the binary's hardening.
# Then it unpacks the package into a scratch root and starts the installed
# program, as its desktop entry says, under a virtual display until its window
# appears.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/viduviza_*.deb)

# No error and no warning. Lintian says it should not run as root; CI does.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v "running with root privileges" >&2) ||
  fail "lintian finds errors or warnings"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/viduviza ./usr/share/applications/viduviza.desktop \
    ./usr/share/icons/hicolor/16x16/apps/viduviza.png ./usr/share/icons/hicolor/32x32/apps/viduviza.png \
    ./usr/share/icons/hicolor/48x48/apps/viduviza.png ./usr/share/icons/hicolor/256x256/apps/viduviza.png \
    ./usr/share/icons/hicolor/scalable/apps/viduviza.svg ./usr/share/metainfo/org.viduviza.viduviza.metainfo.xml \
    ./usr/share/doc/viduviza/copyright ./usr/share/doc/viduviza/changelog.gz ./usr/share/man/man1/viduviza.1.gz; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
[ "$(dpkg-deb --field "$deb" Package)" = viduviza ] || fail "wrong package name"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6svg6 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg -x "$deb" "$work/root"
share=$work/root/usr/share

# The changelog's newest entry is this version, released on the metainfo's date.
zcat "$share/doc/viduviza/changelog.gz" >"$work/changelog"
version=$(dpkg-deb --field "$deb" Version)
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not version $version"
released=$(date -u -d "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F)
grep -q "<release version=\"$version\" date=\"$released\"/>" "$share/metainfo/org.viduviza.viduviza.metainfo.xml" ||
  fail "the metainfo's release of $version is not dated $released as in the changelog"

# The manual page renders, and groff has nothing to warn about.
page=$(MANWIDTH=80 man --warnings -l "$share/man/man1/viduviza.1.gz" 2>"$work/man-warnings")
[ ! -s "$work/man-warnings" ] || fail "the manual page renders with warnings: $(cat "$work/man-warnings")"
grep -q "Datei .* kann nicht erstellt werden" <<<"$page" || fail "the manual page lacks its messages"

# Debian 12's own builds do not use -fcf-protection, so control-flow
# protection is not asked for; everything else must be there.
hardening-check --nocfprotection "$work/root/usr/bin/viduviza" || fail "the binary is not hardened"

command=$(sed -n 's/^Exec=//p' "$share/applications/viduviza.desktop")
[ "$command" = viduviza ] || fail "unexpected Exec=$command"
cd "$work"
unset QT_QPA_PLATFORM  # a real X window on the virtual display
xvfb-run -a bash -c '
  "$0" & pid=$!
  for _ in $(seq 100); do
    if xwininfo -root -tree | grep -q "Viduviza: Auflistung"; then kill $pid; exit 0; fi
    sleep 0.1
  done
  kill $pid; echo "no window appeared"; exit 1' "$work/root/usr/bin/$command"
echo "package: lintian-clean, holds its files, hardened, and its program shows its window"
