#!/usr/bin/env bash
# Recodes a 1280x720 capture to Ogg Theora and prints its speed against
# ffmpeg encoding the same frames with libtheora at the same quality and
# keyframe interval, measured in the same run; then output size per frame
# and peak memory. Usage: bench/recode_theora.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${BENCH_FRAMES:-150}
runs=${BENCH_RUNS:-3}
work=$build/bench/theora
mkdir -p "$work"

if [ ! -s "$work/in.kavrin" ]; then
  echo "making inputs ($frames frames)..." >&2
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v "$frames" \
    -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/in.y4m"
  ffmpeg -loglevel error -i "$work/in.y4m" -f rawvideo -pix_fmt yuv420p -y "$work/in.yuv"
  "$build/bin/kavrinpack" "$work/in.y4m" "$work/in.kavrin"
  rm "$work/in.y4m"
fi

ralvex=("$build/bin/ralvex" -r 25 -c theora -i "$work/in.kavrin")
ffmpeg=(ffmpeg -loglevel error -f rawvideo -pix_fmt yuv420p -s 1280x720 -framerate 25
  -i "$work/in.yuv" -c:v libtheora -q:v 10 -g 64 -f ogg)

source "$root/bench/timing.sh"
peak_kib() { /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

t_ralvex=$(best "${ralvex[@]}" -o /dev/null)
t_ffmpeg=$(best "${ffmpeg[@]}" -y /dev/null)
"${ralvex[@]}" -o "$work/ralvex.ogg"
"${ffmpeg[@]}" -y "$work/ffmpeg.ogg"
m_ralvex=$(peak_kib "${ralvex[@]}" -o /dev/null)
m_ffmpeg=$(peak_kib "${ffmpeg[@]}" -y /dev/null)

awk -v n="$frames" -v r="$t_ralvex" -v f="$t_ffmpeg" -v mr="$m_ralvex" -v mf="$m_ffmpeg" \
    -v sr="$(stat -c %s "$work/ralvex.ogg")" -v sf="$(stat -c %s "$work/ffmpeg.ogg")" 'BEGIN {
  printf "1280x720, %d frames to Ogg Theora (quality 63 / -q:v 10, keyframes every 64), best of runs\n", n
  printf "ralvex: %6.3f s  %5.1f fps  %7.0f bytes/frame  peak %d KiB\n", r, n / r, sr / n, mr
  printf "ffmpeg: %6.3f s  %5.1f fps  %7.0f bytes/frame  peak %d KiB\n", f, n / f, sf / n, mf
  printf "ralvex time / ffmpeg time: %.3f\n", r / f
}'
