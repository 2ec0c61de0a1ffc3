#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages that scripts/package.sh made: every dependency
# is a package Debian has, and unpacked into a throwaway root the programs
# are where a desktop, systemd and a shell look for them, telvoran answers
# --version from there and, started from there, finds its languages and its
# icon. Needs a display (xvfb-run) for the last part.
#
#     bash scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

shopt -s nullglob
packages=("$build"/packages/*.deb)
[ ${#packages[@]} -gt 0 ] || { echo "no packages in $build/packages (run scripts/package.sh)"; exit 1; }
for package in "${packages[@]}"; do
    echo "$(dpkg-deb --field "$package" Package): $(dpkg-deb --field "$package" Depends)"
    apt-get install --simulate --no-install-recommends "$(realpath "$package")" >/dev/null
    recommended="$(dpkg-deb --field "$package" Recommends)"
    for name in ${recommended//,/ }; do
        apt-cache show "$name" >/dev/null 2>&1 || { echo "recommends $name, which Debian does not have"; exit 1; }
    done
    dpkg-deb --extract "$package" "$root"
done

"$root/usr/bin/telvoran" --version
# The browser pane's sandbox cannot run as root; as any other user it stays on.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
TELVORAN_INSTALLED_ROOT="$root" TELVORAN_INSTALLED_PREFIX=/usr "$build/bin/test_installation"
