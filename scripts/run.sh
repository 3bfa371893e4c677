#!/usr/bin/env bash
# Builds Viduviza and starts it in the folder this script was called from.
set -euo pipefail
start_dir=$PWD
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$start_dir"
exec "$top/build/viduviza"
