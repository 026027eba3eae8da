#!/usr/bin/env bash
# Runs every fuzz target for longer: bash scripts/fuzz.sh [SECONDS_EACH]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
CXX=clang++ cmake -S . -B build-fuzz -DQUODLIFY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$(nproc)"
for t in fuzz_analysis fuzz_pass fuzz_matrix fuzz_language; do
  echo "== $t for $SECONDS_EACH s"
  bash tests/fuzz/run-fuzzer.sh "build-fuzz/tests/fuzz/$t" "$t" "$SECONDS_EACH" build-fuzz/tests/fuzz 2>&1 \
    | grep -E '^(stat::|#[0-9]+ *DONE|==[0-9]+==|SUMMARY|Done)' || true
done
