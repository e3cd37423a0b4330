#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders packaging/icons/orvex.svg into the PNG sizes of the hicolor theme
# (packaging/icons/hicolor/NxN/apps/orvex.png). The PNGs are kept in the repository, so the
# build needs no SVG renderer; run this after changing the SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 16 32 48 64 128 256; do
  dir=packaging/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" packaging/icons/orvex.svg --output "$dir/orvex.png"
done
echo "rendered into packaging/icons/hicolor"
