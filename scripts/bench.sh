#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Viduviza optimised and runs the benchmark against find and bfs.
# Arguments go to the benchmark: --large for 1.1 million directories and a
# million files, --rounds N for more rounds (5 by default). The fixture is
# made once below ${TMPDIR:-/var/tmp}/viduviza-bench and kept for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh findutils bfs
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
QT_QPA_PLATFORM=offscreen build-bench/bench/viduviza_bench "$@"
