#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Viduviza optimised and runs the benchmark against find and bfs.
# Arguments go to the benchmark: --large for 1.1 million directories and a
# million files, --rounds N for more rounds (5 by default), --bfs PATH and
# --bfs-jobs N[,N...] for the bfs to compare with, --cold to drop the page
# cache before each timed run (root only), --share to walk and list a smaller
# fixture mounted read-only as a network share through sshfs, with
# --share-delay-ms D of latency each way (0.25 by default). The fixture is
# made once below ${TMPDIR:-/var/tmp}/viduviza-bench and kept for later runs.
# The exit status is the verdict's: 0 pass, 1 fail (or no figures).
#
# With --share-race first, it runs the share race instead: how often a tree
# listing on a share leaves the folder while a user on the server swaps
# folders for links (--walks N, 1000 by default; --share-delay-ms D).
set -euo pipefail
cd "$(dirname "$0")/.."
program=viduviza_bench
if [ "${1:-}" = --share-race ]; then
  program=viduviza_share_race
  shift
fi
scripts/install-deps.sh findutils bfs sshfs openssh-sftp-server fuse3
# The benchmark shares the tests' support code and is built with the tests
# configured; only its own program (and the relay it runs) is built.
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  --target "$program"

# The benchmark unmounts its share itself, unless it is killed. The mount
# table holds canonical paths, and a share whose sshfs has gone fails stat.
share=$(realpath -m "${TMPDIR:-/var/tmp}/viduviza-bench")/share
remove_share() {
  if awk -v m="$share" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts; then
    fusermount3 -uz "$share" 2>/dev/null || umount -l "$share"
  fi
}
# Qt wants a private runtime folder and says so in every process it starts
# without one (the share race starts thousands); make one where the session
# gives none.
runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime
fi
clean_up() {
  remove_share
  if [ -n "$runtime" ]; then rm -rf "$runtime"; fi
}
trap clean_up EXIT
QT_QPA_PLATFORM=offscreen "build-bench/bench/$program" "$@"
