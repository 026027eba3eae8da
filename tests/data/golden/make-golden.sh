#!/bin/sh
# Golden pairs: the same frames encoded twice by ffmpeg with a fixed quantiser,
# so that the two streams of a pair differ in one header value only (checked
# below with cmp: only the bytes of that value differ, or only whole headers
# are added). Rewriting one stream of a pair with the matching option must
# give the other byte for byte (tests/conformance/GoldenTest.cpp).
# The files are committed; the build never runs this script.
#
# usage: tests/data/golden/make-golden.sh   (from anywhere)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$HERE"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

FF="ffmpeg -hide_banner -nostdin -loglevel error -y"
# Deterministic: one thread, bit-exact encoder and muxer, no metadata.
ENC="-threads 1 -flags +bitexact -fflags +bitexact -map_metadata -1"
# A fixed quantiser: no rate control, so no picture depends on a header value
# (vbv_delay is 0xFFFF in every picture header).
Q="-c:v mpeg2video -qscale:v 8 -g 12 -bf 2"

# The frames, once, as raw video: every encode below reads the same pictures,
# whatever frame rate it is told.
$FF -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 24 -pix_fmt yuv420p -f rawvideo "$TMP/frames.yuv"

enc() { # output rate [options...]
  out=$1 rate=$2
  shift 2
  $FF -f rawvideo -pix_fmt yuv420p -s 176x144 -framerate "$rate" -i "$TMP/frames.yuv" $Q "$@" $ENC \
      -f mpeg2video "$out"
}

# Reference: 25 frames/s, 4:3, no sequence display extension, time code 00:00:00:00.
enc base.m2v 25 -aspect 4:3 -seq_disp_ext 0
# Aspect ratio 16:9 instead of 4:3.
enc aspect169.m2v 25 -aspect 16:9 -seq_disp_ext 0
# Frame rate 29.97 instead of 25 (time codes count at the nominal 30: with
# 24 frames the GOP time codes 0, 10 and 22 pictures stay the same).
enc rate2997.m2v 30000/1001 -aspect 4:3 -seq_disp_ext 0
# 24 against 23.976 frames/s.
enc rate24.m2v 24 -aspect 4:3 -seq_disp_ext 0
enc rate23976.m2v 24000/1001 -aspect 4:3 -seq_disp_ext 0
# A sequence display extension after every sequence extension, as the
# rewriter adds one: video_format 1 (PAL), colour 5/5/5, display 176x144.
enc sde.m2v 25 -aspect 4:3 -seq_disp_ext 1 -video_format pal -color_primaries bt470bg \
    -color_trc gamma28 -colorspace bt470bg
# GOP time codes from 10:00:00:00.
enc tc10h.m2v 25 -aspect 4:3 -seq_disp_ext 0 -gop_timecode 10:00:00:00
# Both matrices loaded, with the values a decoder uses when none is loaded
# (the default intra matrix, flat 16): the pictures are quantised alike.
INTRA=8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,22,22,26,27,29,34,37,40,22,26,27,29,32,35,40,48,26,27,29,32,35,40,48,58,26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83
INTER=16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
enc matrices.m2v 25 -aspect 4:3 -seq_disp_ext 0 -intra_matrix $INTRA -inter_matrix $INTER
# bit_rate_value 5000 against 7500 (maximum rate 2000 and 3000 kbit/s, the
# same VBV buffer).
enc br2000.m2v 25 -aspect 4:3 -seq_disp_ext 0 -maxrate 2000k -bufsize 1835008
enc br3000.m2v 25 -aspect 4:3 -seq_disp_ext 0 -maxrate 3000k -bufsize 1835008

# The same two matrices as text files (rows of the 8x8 table, natural order).
mat() { # output values
  echo "$2" | tr ',' '\n' | paste -d, - - - - - - - - | sed 's/$/\r/' > "$1"
}
mat default_intra.mat $INTRA
mat flat16.mat $INTER

# Each pair must differ in the bytes of one value only: N bytes, one per
# sequence header (3 here).
differs() { # a b expected-count
  n=$(cmp -l "$1" "$2" | wc -l)
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] && [ "$n" = "$3" ] ||
    { echo "$1 / $2: $n differing bytes, expected $3" >&2; exit 1; }
}
differs base.m2v aspect169.m2v 3      # aspect_ratio_information
differs base.m2v rate2997.m2v 3       # frame_rate_code
differs rate24.m2v rate23976.m2v 3    # frame_rate_code
differs base.m2v tc10h.m2v 3          # time_code_hours of the 3 GOP headers
differs br2000.m2v br3000.m2v 6       # bit_rate_value: 2 bytes of each sequence header
# Pairs that differ by whole headers: without them the streams are identical.
python3 - <<'EOF'
def units(name):
    d = open(name, "rb").read().split(b"\x00\x00\x01")
    return d[0], d[1:]
def without(name, drop):
    head, us = units(name)
    return b"\x00\x00\x01".join([head] + [u for u in us if not drop(u)])
base = open("base.m2v", "rb").read()
# sequence display extensions (extension id 2) dropped
assert without("sde.m2v", lambda u: u[0] == 0xB5 and u[1] >> 4 == 2) == base, "sde.m2v"
# the matrices dropped: 2 x 64 bytes after the first 8 bytes of each sequence header
head, us = units("matrices.m2v")
out = [head]
for u in us:
    if u[0] == 0xB3:
        # 62 bits of fields, then the load bits and matrices: rebuild without them
        bits = "".join(f"{b:08b}" for b in u[1:])
        fields = bits[:62]
        rest = bits[62 + 1 + 512 + 1 + 512:]
        assert bits[62] == "1" and bits[62 + 513] == "1"
        nb = fields + "00" + rest
        u = bytes([0xB3]) + bytes(int(nb[k:k + 8], 2) for k in range(0, len(nb), 8))
    out.append(u)
assert b"\x00\x00\x01".join(out) == base, "matrices.m2v"
EOF

ls -l "$HERE"
