#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon's PNG sizes from its SVG into the hicolor
# tree beside it (share/icons/hicolor/<size>x<size>/apps/). The PNGs are kept
# in the repository, so building needs no SVG renderer; run this after every
# change of the SVG (a test compares the two). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../share/icons/hicolor"
id=io.github.telvoran.Telvoran
for size in 16 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/apps/$id.png" "scalable/apps/$id.svg"
done
