#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The walk's threads, checked twice: Clang's thread-safety analysis over the
# search room and the walk's tests, every warning an error; then the walk's
# tests under ThreadSanitizer with the read-ahead forced on, any race an error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang fuse3 libfuse3-dev pkg-config

# The threads live in the search room; its tests are all that links it alone.
scripts/build.sh build-thread-safety --preset thread-safety --target host_search
cmake --build build-thread-safety --target SearchPiecesTest ReadAheadTest

walk_tests=(SearchPiecesTest ReadAheadTest HostTest ListingTest WalkSafetyTest)

scripts/build.sh build-tsan --preset tsan --target host_search
cmake --build build-tsan --target "${walk_tests[@]}" viduviza_test_fs
# Qt is not built with ThreadSanitizer, so what it reports inside Qt is noise;
# the suppressions name Qt's libraries alone. The tests walk in forked
# children, which start threads of their own.
export TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt"
export QT_QPA_PLATFORM=offscreen VIDUVIZA_READ_AHEAD=always
ctest --test-dir build-tsan --output-on-failure \
  -R '^(SearchPiecesTest|ReadAheadTest|ReadAheadTest_Plain|HostTest|ListingTest_ReadAhead|ListingTest_ShareWorkers|ListingTest_Plain|WalkSafetyTest_ReadAhead)$'
