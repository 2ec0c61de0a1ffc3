#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian packages telvoran and telvoran-archive from a build tree
# (default build/): configures it for the prefix /usr and without the
# program's self-replacement (a package updates through the package manager),
# builds what the packages hold and runs cpack. The packages land in
# <build>/packages/. The tree's own prefix and self-replacement setting are
# put back afterwards.
#
#     bash scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bash scripts/deps.sh --package
[ -f "$build/CMakeCache.txt" ] || bash scripts/build.sh

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix="$(cached CMAKE_INSTALL_PREFIX)"
self_update="$(cached TELVORAN_SELF_UPDATE)"
trap 'cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" -DTELVORAN_SELF_UPDATE="$self_update" >/dev/null' EXIT
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DTELVORAN_SELF_UPDATE=OFF >/dev/null

# Only what the packages hold: the tests need not be linked again.
targets=(telvoran telvoran-man-page)
[ "$(cached TELVORAN_BUILD_SERVER)" = ON ] && targets+=(telvoran-archive telvoran-sign telvoran-archive-man-page telvoran-sign-man-page)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
rm -rf "$build/packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/packages" >/dev/null
ls "$build"/packages/*.deb
