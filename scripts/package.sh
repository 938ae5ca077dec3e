#!/usr/bin/env bash
# Builds the Debian package with CPack: build-deb/velmora_<version>_<arch>.deb.
# Install it with `sudo apt-get install ./build-deb/velmora_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_FUZZ=OFF
cmake --build build-deb
(cd build-deb && cpack -G DEB)
ls -1 build-deb/velmora_*.deb
