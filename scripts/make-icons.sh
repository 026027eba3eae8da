#!/usr/bin/env bash
# Renders the icon data/icons/quodlify.svg into the PNGs of the hicolor theme
# (data/icons/hicolor/NxN/apps/). The PNGs are committed; the build never runs
# this script. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
for n in 16 22 24 32 48 64 128 256; do
  mkdir -p "data/icons/hicolor/${n}x${n}/apps"
  rsvg-convert -w "$n" -h "$n" data/icons/quodlify.svg -o "data/icons/hicolor/${n}x${n}/apps/quodlify.png"
done
