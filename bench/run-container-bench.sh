#!/usr/bin/env bash
# The video inside a transport stream: info, and a size-preserving change
# written to a new file and in place, against cat and the process start.
#
#   bash bench/run-container-bench.sh [BUILD_DIR]
#
# Makes a transport stream of the 600 MB stream of bench/run-bench.sh with
# an MP2 audio stream (ffmpeg, once) and times (the source in the page
# cache):
#   with hyperfine (warm-up runs): quodlify-cli --version, and info on the
#   transport stream; write SRC DST --aspect 16:9 and write COPY --in-place
#   --aspect 16:9 (prepare: a fresh copy, sync)
#   alternately (bench/alternate.py, BENCH_ALT_RUNS rounds, 9), each to a
#   fresh file: cat SRC > DST, and write SRC DST --aspect 16:9; the best of
#   each
# Checks that the in-place result equals the new file and that both differ
# from the source only in a few bytes, and prints ratios.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
CLI=$BUILD/src/cli/quodlify-cli
WORK=${BENCH_DIR:-/tmp/quodlify-bench}
RUNS=${BENCH_RUNS:-7}
ALT_RUNS=${BENCH_ALT_RUNS:-9}
. "$ROOT/bench/stream.sh"

if [ ! -f src.ts ]; then
  echo "making the transport stream..."
  ffmpeg -v error -y -fflags +genpts -r 25 -f mpegvideo -i src.m2v \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -map 0:v -map 1:a -c:v copy -c:a mp2 -b:a 192k \
    -shortest -f mpegts src.ts
fi
TS_SIZE=$(stat -c %s src.ts)
echo "transport stream: $TS_SIZE bytes"
cat src.ts > /dev/null

rm -f ts-ip.ts.quodlify-journal
"$CLI" write -q -y src.ts ts-new.ts --aspect 16:9
cp src.ts ts-ip.ts
"$CLI" write -q ts-ip.ts --in-place --aspect 16:9
cmp ts-ip.ts ts-new.ts
changed=$( (cmp -l src.ts ts-new.ts || true) | wc -l)
sync

hyperfine --warmup 3 --runs $((RUNS * 3)) --export-json container-info.json -N \
  --command-name start "$CLI --version" \
  --command-name info "$CLI info src.ts" > hyperfine-container-info.log
hyperfine --warmup 1 --runs "$RUNS" --export-json container-write.json -N \
  --prepare "sync" --command-name new "$CLI write -q -y src.ts ts-new.ts --aspect 16:9" \
  --prepare "sh -c 'cp src.ts ts-ip.ts && sync'" --command-name inplace "$CLI write -q ts-ip.ts --in-place --aspect 16:9" \
  > hyperfine-container-write.log
cmp ts-ip.ts ts-new.ts
python3 "$ROOT/bench/alternate.py" "$ALT_RUNS" "$TS_SIZE" cat="sh -c 'cat src.ts > ts-cat.ts'" \
  container="$CLI write -q -y --aspect 16:9 src.ts ts-new.ts" > container-alternate.log
cmp src.ts ts-cat.ts
cmp ts-ip.ts ts-new.ts

python3 - "$TS_SIZE" "$changed" <<'PY'
import json, sys
size, changed = int(sys.argv[1]), int(sys.argv[2])
i = {r["command"]: r["median"] for r in json.load(open("container-info.json"))["results"]}
w = {r["command"]: r["median"] for r in json.load(open("container-write.json"))["results"]}
print("medians (s):", {k: round(v, 4) for k, v in {**i, **w}.items()})
print(f"info on the {size / 1e6:.0f} MB transport stream: {1000 * (i['info'] - i['start']):.1f} ms beyond the process start"
      f" ({1000 * i['info']:.1f} ms in all)")
print(f"write --aspect 16:9 to a new file: {changed} bytes changed")
print(f"the same in place: {w['inplace'] / w['new']:.2f} x the new file (medians)")
PY
cat container-alternate.log
