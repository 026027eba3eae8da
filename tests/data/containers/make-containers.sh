#!/bin/sh
# Regenerates the program streams and transport streams under
# tests/data/containers from Debian's ffmpeg (5.1): MPEG-2 video (and MPEG-1
# video in an MPEG-1 system stream) with MP2 audio, small enough to commit.
# The generated files are committed; the build never runs this.
#
# usage: tests/data/containers/make-containers.sh   (from anywhere)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$HERE"

FF="ffmpeg -hide_banner -nostdin -loglevel error -y"
# Deterministic encoding and multiplexing: one thread, bit-exact.
ENC="-threads 1 -flags +bitexact -fflags +bitexact -map_metadata -1"
VIDEO="-f lavfi -i testsrc=size=352x288:rate=25"
AUDIO="-f lavfi -i sine=frequency=440:sample_rate=48000"
M2V="-c:v mpeg2video -g 12 -bf 2 -b:v 1500k -maxrate 1500k -bufsize 917504"
MP2="-c:a mp2 -b:a 128k"

# 1. A DVD program stream: 2048-byte packs, navigation packs (private stream 2), audio.
$FF $VIDEO $AUDIO -frames:v 24 -t 0.96 $M2V -aspect 16:9 $MP2 $ENC -f dvd -muxrate 10080000 dvd.vob

# 2. An MPEG-1 system stream (MPEG-1 packs and PES headers) with MPEG-2 video and audio.
$FF $VIDEO $AUDIO -frames:v 24 -t 0.96 $M2V $MP2 $ENC -f mpeg mpeg1_system.mpg

# 3. A program stream of 300-byte packs: headers straddle packs.
$FF $VIDEO $AUDIO -frames:v 12 -t 0.48 $M2V $MP2 $ENC -f vob -packetsize 300 small_packs.mpg

# 4. Transport streams with audio, 188-byte and 192-byte (M2TS) packets.
$FF $VIDEO $AUDIO -frames:v 24 -t 0.96 $M2V -aspect 16:9 $MP2 $ENC -f mpegts audio.ts
$FF $VIDEO $AUDIO -frames:v 24 -t 0.96 $M2V -aspect 16:9 $MP2 $ENC -f mpegts -mpegts_m2ts_mode 1 audio.m2ts

# 5. Two video streams (the second 4:3 at 29.97) and audio, in a transport stream and a program stream.
$FF $VIDEO -f lavfi -i testsrc=size=352x240:rate=30000/1001 $AUDIO -map 0:v -map 1:v -map 2:a \
    -frames:v 12 -t 0.48 $M2V -aspect:v:0 16:9 -aspect:v:1 4:3 $MP2 $ENC -f mpegts two_videos.ts
$FF $VIDEO -f lavfi -i testsrc=size=352x240:rate=30000/1001 $AUDIO -map 0:v -map 1:v -map 2:a \
    -frames:v 12 -t 0.48 $M2V -aspect:v:0 16:9 -aspect:v:1 4:3 $MP2 $ENC -f vob two_videos.mpg

# 6. Progressive film at 23.976 (for a pulldown) with a sequence display extension and colour
#    description, and audio: a transport stream and a program stream of 300-byte packs.
FILM="-f lavfi -i testsrc=size=352x240:rate=24000/1001"
SDE="-seq_disp_ext 1 -video_format 2 -color_primaries smpte170m -color_trc smpte170m -colorspace smpte170m"
$FF $FILM $AUDIO -frames:v 24 -t 1.001 $M2V -aspect 16:9 $SDE $MP2 $ENC -f mpegts film.ts
$FF $FILM $AUDIO -frames:v 24 -t 1.001 $M2V -aspect 16:9 $SDE $MP2 $ENC -f vob -packetsize 300 film_small_packs.mpg

ls -l "$HERE"
