#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its committed seeds
# (tests/fuzz/corpus/NAME) and a corpus folder of what it finds:
#   run-fuzzer.sh TARGET_BINARY NAME SECONDS CORPUS_DIR
# The corpus folder is kept between runs; inputs that fail are written as
# CORPUS_DIR/crash-*, leak-*, timeout-* (libFuzzer's artifacts).
set -euo pipefail
BIN=$1 NAME=$2 SECONDS_=$3 CORPUS=$4
HERE=$(cd "$(dirname "$0")" && pwd)
SEEDS=$HERE/corpus/$NAME
mkdir -p "$CORPUS"

args=()
case $NAME in
  fuzz_analysis|fuzz_pass|fuzz_container) args+=(-dict="$HERE/mpeg2.dict") ;;
esac

exec env ASAN_OPTIONS=detect_leaks=1 "$BIN" -max_total_time="$SECONDS_" -timeout=10 -rss_limit_mb=1024 \
  -max_len=131072 -print_final_stats=1 -artifact_prefix="$CORPUS/" "${args[@]}" "$CORPUS" "$SEEDS"
