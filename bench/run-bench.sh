#!/usr/bin/env bash
# Whole-process comparison of a pass against a plain copy of the same file.
#
#   bash bench/run-bench.sh [BUILD_DIR]
#
# Makes a stream of about 600 MB (a minute of 720x576 interlaced video at
# 8 Mbit/s, encoded once with ffmpeg and concatenated), keeps it in the page
# cache, and times side by side with hyperfine (warm-up runs, alternating
# commands):
#   cat SRC > DST
#   quodlify-cli write (no option; frame-rate change; time codes reset plus
#   user data in every picture)
#   the window's pass on the offscreen platform (bench/quodlify-window-pass,
#   which drives the real window; if built)
#   ffmpeg's copy pass with its mpeg2_metadata filter, and its plain copy
#   quodlify-cli info against quodlify-cli --version
# Every output is checked, and the medians are printed as ratios.
# Then every pass and `dd bs=2M` (a plain copy that reads its source in
# blocks, the floor of a pass) run alternately, BENCH_ALT_RUNS rounds (21),
# each to a fresh file: the best of each pass against the best copy, and the
# user CPU time per GB of the program. BENCH_BASE_CLI=PATH adds the passes
# of another build (main's) to the rounds, to compare the CPU time.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
CLI=$BUILD/src/cli/quodlify-cli
GUI=$BUILD/bench/quodlify-window-pass
WORK=${BENCH_DIR:-/tmp/quodlify-bench}
RUNS=${BENCH_RUNS:-7}
ALT_RUNS=${BENCH_ALT_RUNS:-21}
BASE_CLI=${BENCH_BASE_CLI:-}
. "$ROOT/bench/stream.sh"

hyperfine --warmup 2 --runs "$RUNS" --export-json times.json -N \
  --command-name cat "sh -c 'cat src.m2v > cat.m2v'" \
  --command-name plain "$CLI write -q -y src.m2v plain.m2v" \
  --command-name framerate "$CLI write -q -y --frame-rate 29.97 src.m2v rate.m2v" \
  --command-name timecodes "$CLI write -q -y --reset-timestamps --timecode 10:00:00:00 --user-data add --user-data-repeat picture --user-data-hex 99028080AA0280800000 src.m2v tc.m2v" \
  --command-name ffmpeg-metadata "ffmpeg -v error -y -i src.m2v -c copy -bsf:v mpeg2_metadata=frame_rate=30000/1001 -f mpeg2video ff.m2v" \
  --command-name ffmpeg-copy "ffmpeg -v error -y -i src.m2v -c copy -f mpeg2video ffcopy.m2v" \
  > hyperfine.log

GUI_NOTE="not built"
if [ -x "$GUI" ]; then
  # Set for hyperfine itself, so that no extra process (env) is timed.
  export QT_QPA_PLATFORM=offscreen
  hyperfine --warmup 1 --runs "$RUNS" --export-json gui.json -N \
    --command-name cli "$CLI write -q -y src.m2v plain.m2v" \
    --command-name window "$GUI src.m2v window.m2v" \
    > hyperfine-gui.log
  # The window's fixed cost (Qt start, fonts, layout) on a stream of one GOP.
  head -c 200000 src.m2v > small.m2v
  hyperfine --warmup 2 --runs 10 --export-json gui-start.json -N \
    --command-name cli "$CLI write -q -y small.m2v small-cli.m2v" \
    --command-name window "$GUI small.m2v small-window.m2v" \
    > hyperfine-gui-start.log
  cmp src.m2v window.m2v
  GUI_NOTE=ok
fi

hyperfine --warmup 3 --runs 20 --export-json info.json -N \
  --command-name version "$CLI --version" \
  --command-name info "$CLI info src.m2v" > hyperfine-info.log

cmp src.m2v plain.m2v
cmp src.m2v cat.m2v
[ "$(stat -c %s rate.m2v)" = "$SIZE" ] || { echo "frame-rate output has another size"; exit 1; }
echo "bytes changed by the frame-rate pass: $( (cmp -l src.m2v rate.m2v || true) | wc -l)"

TC_OPTIONS="--reset-timestamps --timecode 10:00:00:00 --user-data add --user-data-repeat picture --user-data-hex 99028080AA0280800000"
ALT=(dd="dd if=src.m2v of=dd.m2v bs=2M status=none"
     plain="$CLI write -q -y src.m2v plain.m2v"
     framerate="$CLI write -q -y --frame-rate 29.97 src.m2v rate.m2v"
     timecodes="$CLI write -q -y $TC_OPTIONS src.m2v tc.m2v")
[ "$GUI_NOTE" = ok ] && ALT+=(+window="$GUI src.m2v window.m2v")
[ -n "$BASE_CLI" ] && ALT+=(main-plain="$BASE_CLI write -q -y src.m2v main.m2v")
python3 "$ROOT/bench/alternate.py" "$ALT_RUNS" "$SIZE" "${ALT[@]}" > alternate.log
cmp src.m2v dd.m2v
cmp src.m2v plain.m2v
[ "$GUI_NOTE" = ok ] && cmp src.m2v window.m2v

python3 - "$GUI_NOTE" <<'PY'
import json, sys
def med(f):
    d = json.load(open(f))
    return {r["command"]: r["median"] for r in d["results"]}
t = med("times.json")
print("medians (s):", {k: round(v, 3) for k, v in t.items()})
for k in ("plain", "framerate", "timecodes"):
    print(f"{k:>16}: {t[k]/t['cat']:.2f} x cat, ffmpeg mpeg2_metadata is {t['ffmpeg-metadata']/t[k]:.1f} x slower")
print(f"{'ffmpeg-copy':>16}: {t['ffmpeg-copy']/t['cat']:.2f} x cat")
if sys.argv[1] == "ok":
    g = med("gui.json")
    s = med("gui-start.json")
    fixed = s["window"] - s["cli"]
    print(f"{'window':>16}: {g['window']/g['cli']:.3f} x the command-line pass, "
          f"{(g['window'] - fixed)/g['cli']:.3f} x without the window's fixed start ({1000*fixed:.0f} ms)")
i = med("info.json")
print(f"{'info':>16}: {1000*(i['info']-i['version']):.1f} ms beyond process start")
PY
cat alternate.log
