#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Viduviza optimised and runs the benchmark against find and bfs.
# Arguments go to the benchmark: --large for 1.1 million directories and a
# million files, --rounds N for more rounds (5 by default), --share to walk and
# list a smaller fixture mounted read-only as a network share through sshfs,
# with --share-delay-ms D of latency each way (0.25 by default). The fixture is
# made once below ${TMPDIR:-/var/tmp}/viduviza-bench and kept for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh findutils bfs sshfs openssh-sftp-server fuse3
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

# The benchmark unmounts its share itself, unless it is killed. The mount
# table holds canonical paths, and a share whose sshfs has gone fails stat.
share=$(realpath -m "${TMPDIR:-/var/tmp}/viduviza-bench")/share
remove_share() {
  if awk -v m="$share" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts; then
    fusermount3 -uz "$share" 2>/dev/null || umount -l "$share"
  fi
}
trap remove_share EXIT
QT_QPA_PLATFORM=offscreen build-bench/bench/viduviza_bench "$@"
