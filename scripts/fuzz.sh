#!/usr/bin/env bash
# Runs every fuzz target for longer: bash scripts/fuzz.sh [SECONDS_EACH] [CORPUS_DIR]
# (default 600 s each, corpus in fuzz-corpus/, which git ignores). What a run
# finds is kept in CORPUS_DIR/TARGET and seeds the next run; an input that
# fails is kept there as crash-*, leak-* or timeout-*. Prints, per target, the
# executions, the coverage reached and what was found.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
CORPUS_ROOT=$(mkdir -p "${2:-fuzz-corpus}" && cd "${2:-fuzz-corpus}" && pwd)
CXX=clang++ cmake -S . -B build-fuzz -DQUODLIFY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null
status=0
for t in fuzz_analysis fuzz_pass fuzz_matrix fuzz_language fuzz_options fuzz_journal fuzz_container; do
  dir=$CORPUS_ROOT/$t
  mkdir -p "$dir"
  before=$(find "$dir" -maxdepth 1 -type f ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' ! -name 'oom-*' | wc -l)
  log=$dir.log
  echo "== $t for $SECONDS_EACH s (corpus $dir: $before inputs)"
  rc=0
  bash tests/fuzz/run-fuzzer.sh "build-fuzz/tests/fuzz/$t" "$t" "$SECONDS_EACH" "$dir" >"$log" 2>&1 || rc=$?
  after=$(find "$dir" -maxdepth 1 -type f ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' ! -name 'oom-*' | wc -l)
  execs=$(sed -nE 's/^stat::number_of_executed_units: +([0-9]+).*/\1/p' "$log" | tail -1)
  speed=$(sed -nE 's/^stat::average_exec_per_sec: +([0-9]+).*/\1/p' "$log" | tail -1)
  final=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$final")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$final")
  echo "   executions ${execs:-?} (${speed:-?}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus $before -> $after inputs"
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "   FOUND (exit $rc):"
    grep -E '^(oracle failed|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | sed 's/^/     /' | head -20 || true
  else
    echo "   found nothing"
  fi
  echo "   log: $log"
done
exit $status
