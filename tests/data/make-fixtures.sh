#!/bin/sh
# Regenerates every stream under tests/data from Debian's ffmpeg and
# mjpegtools' mpeg2enc, plus derive.py for the few streams no encoder here
# writes. The generated files are committed; the build never runs this.
#
# usage: tests/data/make-fixtures.sh   (from anywhere)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$HERE"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

FF="ffmpeg -hide_banner -nostdin -loglevel error -y"
# Deterministic ffmpeg encoding: one thread, bit-exact encoder and muxer.
ENC="-threads 1 -flags +bitexact -fflags +bitexact -map_metadata -1"
M2V="-c:v mpeg2video -g 12 -bf 2 -b:v 1500k -maxrate 1500k -bufsize 917504"
M2E="mpeg2enc -v 0 -M 0 -R 2"
DERIVE="python3 $HERE/derive.py"

# y4m sources for mpeg2enc: testsrc is fully deterministic.
y4m() { # name size rate frames [extra filters]
  $FF -f lavfi -i "testsrc=size=$2:rate=$3" -frames:v "$4" \
      -vf "format=yuv420p${5:+,$5}" -f yuv4mpegpipe "$TMP/$1.y4m"
}

# 1. Progressive 4:2:0 PAL, B-frames, GOP 12, a sequence header before every GOP.
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 36 $M2V -aspect 4:3 $ENC \
    -f mpeg2video prog_gopseq.m2v

# 2. Progressive PAL, one sequence header at the start only (mpeg2enc), ends with 00 00 01 B7.
y4m pal 352x288 25 36
$M2E -f 3 -b 1500 -a 2 -g 12 -G 12 -o prog_oneseq.m2v < "$TMP/pal.y4m"

# 3. Interlaced frame pictures, top field first and bottom field first.
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 24 -vf setfield=tff $M2V -aspect 4:3 \
    -flags +ildct+ilme -top 1 $ENC -f mpeg2video ilace_tff.m2v
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 24 -vf setfield=bff $M2V -aspect 4:3 \
    -flags +ildct+ilme -top 0 $ENC -f mpeg2video ilace_bff.m2v

# 4. 4:2:2 (422 profile, main level).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 -pix_fmt yuv422p $M2V -aspect 4:3 \
    -profile:v 0 -level:v 8 $ENC -f mpeg2video chroma422.m2v

# 5. NTSC 29.97 with drop-frame GOP time code; PAL with a non-zero time code.
$FF -f lavfi -i testsrc=size=352x240:rate=30000/1001 -frames:v 30 $M2V -g 15 -aspect 4:3 \
    -gop_timecode '01:00:00;00' $ENC -f mpeg2video ntsc_dropframe.m2v
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 24 $M2V -aspect 16:9 \
    -gop_timecode '10:00:00:00' $ENC -f mpeg2video pal_timecode.m2v

# 6. 23.976 film with 3:2 pulldown flags (mpeg2enc writes frame_rate_code 4 then; at 240 lines
#    it codes a progressive sequence without repeat_first_field, hence 480 lines).
y4m film 352x480 24000/1001 24
$M2E -f 3 -b 2000 -a 2 -F 1 -p -g 12 -G 12 -o film_pulldown.m2v < "$TMP/film.y4m"

# 23.976 progressive film without pulldown (frame_rate_code 1).
y4m film24 352x240 24000/1001 24
$M2E -f 3 -b 2000 -a 2 -F 1 -g 12 -G 12 -o film_24p.m2v < "$TMP/film24.y4m"

# 7. Loaded intra and non-intra matrices.
INTRA=8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,22,22,26,27,29,34,37,40,22,26,27,29,32,35,40,48,26,27,29,32,35,40,48,58,26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83
INTER=16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,26,27,20,21,22,23,25,26,27,28,21,22,23,24,26,27,28,30,22,23,24,26,27,28,30,31,23,24,25,27,28,30,31,33
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 $M2V -aspect 4:3 \
    -intra_matrix $INTRA -inter_matrix $INTER $ENC -f mpeg2video matrices.m2v

# 8. Sequence display extension with colour description, without, and none.
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 $M2V -aspect 4:3 -seq_disp_ext 1 \
    -video_format 1 -color_primaries bt709 -color_trc bt709 -colorspace bt709 $ENC \
    -f mpeg2video sde_colour.m2v
$DERIVE sde-nocolour sde_colour.m2v sde_nocolour.m2v
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 $M2V -aspect 4:3 -seq_disp_ext 0 $ENC \
    -f mpeg2video sde_none.m2v

# 9. User data: SVCD scan-offset user data after every picture coding extension (mpeg2enc -f 4),
#    and text user data after every GOP header (derived).
y4m svcd 480x576 25 15 setfield=tff
$M2E -f 4 -a 2 -I 1 -o svcd_userdata.m2v < "$TMP/svcd.y4m"
$DERIVE userdata-text prog_gopseq.m2v userdata_text.m2v
$DERIVE userdata-stuffed sde_none.m2v userdata_stuffed.m2v

# 10. Several sequences, sequence end codes in the middle and at the end.
y4m seqa 352x288 25 12
y4m seqb 352x288 25 6
$M2E -f 3 -b 1500 -a 2 -g 12 -G 12 -o "$TMP/a.m2v" < "$TMP/seqa.y4m"
$M2E -f 3 -b 1000 -a 3 -g 6 -G 6 -o "$TMP/b.m2v" < "$TMP/seqb.y4m"
cat "$TMP/a.m2v" "$TMP/b.m2v" "$TMP/a.m2v" > multi_seq.m2v

# 11. Derived syntax variants of prog_gopseq.m2v / ilace_tff.m2v.
$DERIVE stuffing prog_gopseq.m2v stuffing.m2v
$DERIVE seqext-surplus prog_gopseq.m2v seqext_surplus.m2v
$DERIVE fields ilace_tff.m2v fields_tff.m2v
$DERIVE fields ilace_bff.m2v fields_bff.m2v
$DERIVE broken-link prog_gopseq.m2v broken_link.m2v
$DERIVE junk prog_gopseq.m2v junk.m2v
$DERIVE no-gop prog_oneseq.m2v no_gop.m2v

# 12. MPEG-1 (no sequence extension).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 -c:v mpeg1video -g 12 -bf 2 \
    -b:v 1000k $ENC -f mpeg1video mpeg1.m1v

# 13. Program stream, 2048-byte packs.
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 24 $M2V -aspect 4:3 $ENC \
    -f dvd program_stream.mpg

# 14. More than 1 MiB without a sequence header in its first 1,048,576 bytes.
$DERIVE late-seqhdr prog_gopseq.m2v late_seqhdr.m2v

# 15. 4:2:2 at 300 Mbit/s in the header: bit_rate_extension 2 (VBR at 2 Mbit/s, so the file stays small).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 3 -vf format=yuv422p -c:v mpeg2video -g 12 -bf 0 \
    -b:v 2M -maxrate 300M -bufsize 9781248 -profile:v 0 -level:v 2 $ENC -f mpeg2video chroma422_300m.m2v

# 16. Quantiser matrices in the second sequence header only.
cat sde_none.m2v matrices.m2v > late_matrices.m2v

# 17. Transport streams, 188-byte packets and 192-byte packets with a 4-byte prefix (M2TS).
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 $M2V -aspect 4:3 $ENC \
    -f mpegts transport_stream.ts
$FF -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 12 $M2V -aspect 4:3 $ENC \
    -f mpegts -mpegts_m2ts_mode 1 transport_stream.m2ts

# 18. Progressive film for pulldown: 23.976 and 24 frames/s, 48 frames each, small pictures;
#     ffmpeg's GOPs: a closed first one of 10 pictures, then open ones of 12 beginning I B B.
$FF -f lavfi -i testsrc=size=176x144:rate=24000/1001 -frames:v 48 $M2V -b:v 400k -maxrate 400k \
    -aspect 4:3 $ENC -f mpeg2video film_2398.m2v
$FF -f lavfi -i testsrc=size=176x144:rate=24 -frames:v 48 $M2V -b:v 400k -maxrate 400k \
    -aspect 4:3 $ENC -f mpeg2video film_24.m2v

# 19. Picture display extensions (no encoder here writes them) in the 23.976 film.
$DERIVE picture-display film_2398.m2v film_2398_pde.m2v

# 20. Film for pulldown edge cases: intra-only (a GOP per picture), and closed GOPs of 7
#     pictures (a GOP cut out of its 2:3 pulldown keeps the field parity and breaks the cadence).
$FF -f lavfi -i testsrc=size=128x96:rate=24000/1001 -frames:v 16 -c:v mpeg2video -g 1 -b:v 400k \
    -maxrate 400k -bufsize 917504 -aspect 4:3 $ENC -f mpeg2video film_2398_intra.m2v
$FF -f lavfi -i testsrc=size=176x144:rate=24000/1001 -frames:v 28 -c:v mpeg2video -g 7 -bf 2 \
    -sc_threshold 1000000000 -b:v 400k -maxrate 400k -bufsize 917504 -aspect 4:3 \
    -threads 1 -flags +bitexact+cgop -fflags +bitexact -map_metadata -1 -f mpeg2video film_2398_gop7.m2v

ls -l "$HERE"
