#!/usr/bin/env bash
# Renders the main window with a test stream loaded into a PNG picture:
#   bash scripts/screenshot.sh [OUT.png] [STREAM]
# Defaults: build-shot/quodlify.png and tests/data/pal_timecode.m2v.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-build-shot/quodlify.png}
STREAM=${2:-tests/data/pal_timecode.m2v}
cmake -S . -B build-shot -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUODLIFY_TESTS=ON >/dev/null
cmake --build build-shot -j"$(nproc)" --target quodlify_screenshot
mkdir -p "$(dirname "$OUT")"
QT_QPA_PLATFORM=offscreen ./build-shot/tests/ui/quodlify_screenshot "$OUT" "$STREAM"
echo "written: $OUT"
