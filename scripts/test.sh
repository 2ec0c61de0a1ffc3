#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
bash scripts/check-format.sh
bash scripts/build.sh
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2 --timeout 300

# The Debian packages, made from this build and checked unpacked in a
# throwaway folder: the menu entry, icons, metainfo, manual pages and the
# archive's unit where the desktop and systemd look, and the program started
# from there finding its languages and icon.
bash scripts/package.sh build
xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/check-package.sh build

# Once more, as a Debug build with clang in which warnings are errors, with
# ASan and UBSan, and every reader of outside bytes fuzzed for a while on its
# seeds with a fixed random seed, so that a run is repeatable (scripts/fuzz.sh
# alone runs them long, with fresh seeds). The targets share 150 seconds, so
# that more of them do not lengthen the run.
bash scripts/fuzz.sh --budget 150 --seed 1
