#!/usr/bin/env bash
# The fast loop: builds the optimised tree (build/) and runs the unit tier,
# the tests that start no process and no ffmpeg. The full suite is
# scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

JOBS=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUODLIFY_WERROR=ON
cmake --build build -j"$JOBS"
(cd build && QT_QPA_PLATFORM=offscreen ctest -L unit --output-on-failure -j"$JOBS")
