#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into the folder given as first argument; further
# arguments go to CMake, except "--target NAME", which builds that target only.
# Installs the build's Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$1
shift
cmake_args=()
target=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then
    target=(--target "$2")
    shift 2
  else
    cmake_args+=("$1")
    shift
  fi
done
scripts/install-deps.sh g++ cmake ninja-build qt6-base-dev qt6-svg-dev qt6-qpa-plugins scdoc
echo "Building in $build_dir"
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" "${target[@]}"
