#!/usr/bin/env python3
"""Runs two builds of quodlify-cli on the same sources and option sets and
reports every difference: exit status, standard output and error, and the
bytes of every file written (a destination, the parts of a cut, a source
changed in place). A change of structure must show none.

    scripts/compare-cli.py OLD_CLI NEW_CLI [SOURCE ...]

Without sources: every stream in tests/data (and tests/data/containers),
and the real-world samples in ../shared/streams when they are there.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

MATRIX = os.path.join(tempfile.gettempdir(), "compare-cli-matrix.txt")

# Option sets of write; each runs to a new file, and those that keep the
# length also in place and as a dry run.
OPTION_SETS = [
    [],
    ["--aspect", "16:9"],
    ["--aspect", "4:3"],
    ["--frame-rate", "29.97"],
    ["--frame-rate", "25"],
    ["--frame-rate", "30000/1001"],
    ["--frame-rate", "14.985"],
    ["--size", "704x480"],
    ["--bitrate", "8000000"],
    ["--intra-matrix", "standard", "--non-intra-matrix", "standard"],
    ["--intra-matrix", MATRIX],
    ["--non-intra-matrix", MATRIX],
    ["--progressive-sequence", "1"],
    ["--progressive-sequence", "0"],
    ["--top-field-first", "1"],
    ["--top-field-first", "0"],
    ["--progressive-frame", "1"],
    ["--progressive-frame", "0"],
    ["--fix-seq-ext-length"],
    ["--seq-disp-ext", "add", "--display-width", "540"],
    ["--seq-disp-ext", "add", "--colour", "1"],
    ["--seq-disp-ext", "change", "--display-width", "540"],
    ["--seq-disp-ext", "change", "--colour", "0"],
    ["--seq-disp-ext", "remove"],
    ["--video-format", "pal"],
    ["--colour-primaries", "bt709", "--transfer-characteristics", "bt709", "--matrix-coefficients", "bt709"],
    ["--display-size", "540x576"],
    ["--reset-timestamps", "--timecode", "10:00:00:00"],
    ["--reset-timestamps", "--timecode", "10:59:59:20"],
    ["--zero-broken-link"],
    ["--pulldown", "23.976:29.97"],
    ["--pulldown", "25:29.97"],
    ["--pulldown", "remove"],
    ["--pulldown", "24:30", "--no-drop-frame"],
    ["--user-data", "add", "--user-data-hex", "99 02 80 80", "--user-data-repeat", "gop"],
    ["--user-data", "add", "--user-data-text", "Quodlify", "--user-data-repeat", "picture"],
    ["--user-data", "change", "--user-data-hex", "AA 02"],
    ["--user-data", "remove"],
    ["--remove-seq-end"],
    ["--remove-junk"],
    ["--cut-at", "2"],
    ["--aspect", "16:9", "--frame-rate", "25", "--top-field-first", "1", "--zero-broken-link"],
    ["--size", "5000x20"],
    ["--bitrate", "x"],
    ["--timecode", "10:00:00"],
    ["--video", "2"],
]


def sources():
    found = []
    for folder in [os.path.join(ROOT, "tests", "data"), os.path.join(ROOT, "tests", "data", "containers"),
                   os.path.join(ROOT, "..", "shared", "streams"),
                   os.path.join(ROOT, "..", "shared", "streams", "containers")]:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and os.path.splitext(name)[1] in (
                    ".m2v", ".m1v", ".mpv", ".mpg", ".ts", ".m2ts", ".vob", ".ps"):
                found.append(os.path.abspath(path))
    return found


def run(cli, args, cwd):
    p = subprocess.run([cli] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    return p.returncode, p.stdout, p.stderr


def files_of(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def one(cli, source, args, mode, work):
    """Runs one command in a fresh folder; returns what it did."""
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    name = os.path.basename(source)
    local = os.path.join(work, name)
    shutil.copyfile(source, local)
    if mode == "info":
        result = run(cli, ["info", name] + args, work)
    elif mode == "write":
        ext = os.path.splitext(name)[1]
        result = run(cli, ["write", name, "out" + ext, "-q", "-y"] + args, work)
    elif mode == "in-place":
        result = run(cli, ["write", name, "--in-place"] + args, work)
    elif mode == "dry-run":
        result = run(cli, ["write", name, "--dry-run"] + args, work)
    else:
        raise ValueError(mode)
    return result, files_of(work)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    streams = [os.path.abspath(s) for s in sys.argv[3:]] or sources()
    with open(MATRIX, "w") as f:
        for row in range(8):
            f.write(" ".join(str(8 + row * 8 + col) for col in range(8)) + "\n")
    base = tempfile.mkdtemp(prefix="compare-cli-")
    runs = differences = 0
    try:
        for source in streams:
            cases = [("info", []), ("info", ["--json"])]
            for args in OPTION_SETS:
                cases += [("write", args), ("in-place", args), ("dry-run", args)]
            for mode, args in cases:
                a = one(old, source, args, mode, os.path.join(base, "a"))
                b = one(new, source, args, mode, os.path.join(base, "b"))
                runs += 1
                if a != b:
                    differences += 1
                    what = []
                    if a[0][0] != b[0][0]:
                        what.append("status %d / %d" % (a[0][0], b[0][0]))
                    if a[0][1] != b[0][1]:
                        what.append("stdout")
                    if a[0][2] != b[0][2]:
                        what.append("stderr:\n    %r\n    %r" % (a[0][2][-300:], b[0][2][-300:]))
                    if a[1] != b[1]:
                        what.append("files " + ", ".join(
                            n for n in sorted(set(a[1]) | set(b[1])) if a[1].get(n) != b[1].get(n)))
                    print("DIFF %s %s %s: %s" % (os.path.basename(source), mode, " ".join(args), "; ".join(what)))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("%d commands on %d sources, %d differences" % (runs, len(streams), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
