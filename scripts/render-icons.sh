#!/usr/bin/env bash
# Renders the app icon (packaging/velmora.svg) to the PNG sizes the package installs
# (packaging/icons/<size>.png); run it again after changing the SVG. Needs rsvg-convert
# (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging"
for size in 48 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio velmora.svg --output "icons/$size.png"
done
