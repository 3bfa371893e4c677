#!/usr/bin/env bash
# Configures and builds into the folder given as first argument; further
# arguments go to CMake. Installs the build's Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$1
shift
scripts/install-deps.sh g++ cmake ninja-build qt6-base-dev qt6-qpa-plugins scdoc
echo "Building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
