#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, seeded from the real fixtures.
#   run-fuzzer.sh TARGET_BINARY NAME SECONDS WORK_DIR
set -euo pipefail
BIN=$1 NAME=$2 SECONDS_=$3 WORK=$4
DATA=$(cd "$(dirname "$0")/../data" && pwd)
SEEDS=$WORK/seeds-$NAME
CORPUS=$WORK/corpus-$NAME
mkdir -p "$SEEDS" "$CORPUS"

streams=$(find "$DATA" -maxdepth 1 -type f \( -name '*.m2v' -o -name '*.mpv' -o -name '*.mpg' -o -name '*.vob' -o -name '*.bin' \) | sort)
case $NAME in
  fuzz_analysis)
    for f in $streams; do head -c 65536 "$f" > "$SEEDS/$(basename "$f")"; done ;;
  fuzz_pass)
    # 48 option bytes, then the start of a real stream: all options off,
    # all on, and a mixed pattern.
    for f in $streams; do
      b=$(basename "$f")
      { head -c 48 /dev/zero; head -c 32768 "$f"; } > "$SEEDS/off-$b"
      { printf '\377%.0s' $(seq 48); head -c 32768 "$f"; } > "$SEEDS/on-$b"
      { for i in $(seq 16); do printf '\001\002\003'; done; head -c 32768 "$f"; } > "$SEEDS/mix-$b"
    done ;;
  fuzz_matrix)
    find "$DATA" -maxdepth 2 -type f \( -name '*.mat' -o -name '*.txt' \) -exec cp {} "$SEEDS/" \; 2>/dev/null || true
    printf ' 8,16,19,22,26,27,29,34,\r\n16,16,22,24,27,29,34,37,\r\n19,22,26,27,29,34,34,38,\r\n22,22,26,27,29,34,37,40,\r\n22,26,27,29,32,35,40,48,\r\n26,27,29,32,35,40,48,58,\r\n26,27,29,34,38,46,56,69,\r\n27,29,35,38,46,56,69,83\r\n' > "$SEEDS/intra.mat" ;;
  fuzz_language)
    printf '[Extra]\r\nProgramName=Quodlify\r\nL_Error=Fehler!\r\nL_InvalidRes=Line one\266Line two\r\n[Hint]\r\nEditResX.Hint=0..4095\r\n' > "$SEEDS/lang.ini" ;;
esac

exec env ASAN_OPTIONS=detect_leaks=1 "$BIN" -max_total_time="$SECONDS_" -timeout=10 -rss_limit_mb=1024 \
  -max_len=131072 -print_final_stats=1 "$CORPUS" "$SEEDS"
