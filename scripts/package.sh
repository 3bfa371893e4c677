#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package viduviza_VERSION_ARCH.deb into build-package/.
# Install it with: sudo apt-get install ./build-package/viduviza_*.deb
# Further arguments go to CMake, e.g. -DVIDUVIZA_HOMEPAGE=<address>.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh scdoc dpkg-dev file
scripts/build.sh build-package --preset package "$@"
(cd build-package && cpack -G DEB)
ls build-package/viduviza_*.deb
