#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into the folder given as first argument; further
# arguments go to CMake (such as "--preset NAME", see CMakePresets.json),
# except "--target NAME", which builds that target only. Installs the build's
# Debian packages first; those of the package files are the callers' to ask for.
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
scripts/install-deps.sh g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev qt6-qpa-plugins liburing-dev
echo "Building in $build_dir"
# Quiet when it works; a failed configure shows all it said.
if ! configure_log=$(cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" 2>&1); then
  echo "$configure_log" >&2
  echo "Configuring $build_dir failed" >&2
  exit 1
fi
cmake --build "$build_dir" "${target[@]}"
