#!/usr/bin/env bash
# Builds the program (the window and quodlify-cli) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quodlify quodlify-cli
exec ./build/src/ui/quodlify "$@"
