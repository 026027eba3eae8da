#!/usr/bin/env bash
# In-place changes against the same options written to a new file, on the
# 600 MB stream of bench/run-bench.sh.
#
#   bash bench/run-inplace-bench.sh [BUILD_DIR]
#
# Times side by side with hyperfine (warm-up runs; the source in the page
# cache):
#   write SRC NEW  --aspect 16:9 --frame-rate 29.97      (prepare: sync)
#   write COPY --in-place  with the same options         (prepare: a fresh copy, sync)
#   the same two with --reset-timestamps --top-field-first 1
# The preparations are not timed; the sync before each run keeps the dirty
# pages of an earlier run out of the next one (an in-place change flushes
# the source to the disk at its end, a new file is not flushed). Checks that
# each in-place result equals the new file, counts the bytes an in-place
# change writes (cmp -l) and the size of its journal (--dry-run), and prints
# ratios.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
CLI=$BUILD/src/cli/quodlify-cli
WORK=${BENCH_DIR:-/tmp/quodlify-bench}
RUNS=${BENCH_RUNS:-5}
. "$ROOT/bench/stream.sh"

A="--aspect 16:9 --frame-rate 29.97"
B="--reset-timestamps --top-field-first 1"
rm -f ipA.m2v.quodlify-journal ipB.m2v.quodlify-journal

# The results, and what an in-place change writes.
for set in A B; do
  opts=${!set}
  cp src.m2v "ip$set.m2v"
  # shellcheck disable=SC2086
  "$CLI" write -q -y src.m2v "new$set.m2v" $opts
  # shellcheck disable=SC2086
  "$CLI" write -q "ip$set.m2v" --in-place $opts
  cmp "ip$set.m2v" "new$set.m2v"
  echo "$( (cmp -l src.m2v "ip$set.m2v" || true) | wc -l)" > "bytes$set.txt"
  # shellcheck disable=SC2086
  "$CLI" write src.m2v --in-place --dry-run $opts | sed -n 's/^journal: \([0-9]*\) bytes$/\1/p' > "journal$set.txt"
done
"$CLI" write src.m2v --in-place --dry-run --reset-timestamps | sed -n 's/^journal: \([0-9]*\) bytes$/\1/p' > journalTC.txt
sync

hyperfine --warmup 1 --runs "$RUNS" --export-json inplace.json -N \
  --prepare "sync" --command-name new-A "$CLI write -q -y src.m2v newA.m2v $A" \
  --prepare "sh -c 'cp src.m2v ipA.m2v && sync'" --command-name inplace-A "$CLI write -q ipA.m2v --in-place $A" \
  --prepare "sync" --command-name new-B "$CLI write -q -y src.m2v newB.m2v $B" \
  --prepare "sh -c 'cp src.m2v ipB.m2v && sync'" --command-name inplace-B "$CLI write -q ipB.m2v --in-place $B" \
  > hyperfine-inplace.log
cmp ipA.m2v newA.m2v
cmp ipB.m2v newB.m2v

python3 - "$SIZE" <<'PY'
import json, sys
size = int(sys.argv[1])
t = {r["command"]: r["median"] for r in json.load(open("inplace.json"))["results"]}
print("medians (s):", {k: round(v, 3) for k, v in t.items()})
names = {"A": "--aspect 16:9 --frame-rate 29.97", "B": "--reset-timestamps --top-field-first 1"}
for s in ("A", "B"):
    written = int(open(f"bytes{s}.txt").read())
    journal = int(open(f"journal{s}.txt").read())
    print(f"{names[s]:>40}: in place {t['inplace-' + s] / t['new-' + s]:.2f} x a new file; "
          f"writes {written} bytes = {100 * written / size:.4f} % of the stream; journal {journal} bytes")
print(f"{'--reset-timestamps':>40}: journal {int(open('journalTC.txt').read())} bytes")
PY
