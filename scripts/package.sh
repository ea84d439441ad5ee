#!/usr/bin/env bash
# Builds the Debian package of Caselore into ./package: an installation under /usr
# without the tests and benchmarks, its library dependencies found by dpkg-shlibdeps.
# Install it with: sudo apt install ./package/caselore_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCASELORE_BUILD_TESTS=OFF -DCASELORE_BUILD_BENCH=OFF >/dev/null
cmake --build build-package --parallel "$(nproc)"
mkdir -p package
(cd build-package && cpack -G DEB -B "$PWD/../package" >/dev/null)
rm -rf package/_CPack_Packages
ls -1 package/caselore_*.deb
