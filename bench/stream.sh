# Sourced by the benchmark scripts: checks hyperfine and quodlify-cli, makes
# the ~600 MB source stream in $WORK (a minute of 720x576 interlaced video at
# 8 Mbit/s from ffmpeg, concatenated) once, sets SIZE and puts it into the
# page cache. Expects CLI and WORK; leaves the shell in $WORK.
mkdir -p "$WORK"
cd "$WORK"

command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)"; exit 1; }
[ -x "$CLI" ] || { echo "build quodlify-cli first ($CLI)"; exit 1; }

if [ ! -f src.m2v ]; then
  echo "making the source stream..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,format=yuv420p" -t 60 \
    -c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 \
    -flags +ildct+ilme -top 1 -f mpeg2video one.m2v
  : > src.m2v
  while [ "$(stat -c %s src.m2v)" -lt 600000000 ]; do cat one.m2v >> src.m2v; done
  rm -f one.m2v
fi
SIZE=$(stat -c %s src.m2v)
echo "source: $SIZE bytes"
cat src.m2v > /dev/null   # into the page cache
