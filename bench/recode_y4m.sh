#!/usr/bin/env bash
# Recodes a 1920x1080 capture to YUV4MPEG2 on /dev/null and prints its speed
# against two baselines measured in the same run: cat of the same capture
# stored raw (the cost of reading it) and ffmpeg converting the same frames
# from raw YUV. Then ralvex's peak memory for a stream and one ten times
# longer. Usage: bench/recode_y4m.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${BENCH_FRAMES:-300}
runs=${BENCH_RUNS:-5}
work=$build/bench/y4m
mkdir -p "$work"
ralvex=$build/bin/ralvex
kavrinpack=$build/bin/kavrinpack

# A screen-like moving scene: mostly still, with moving parts.
source_video() { # FRAMES
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25" -frames:v "$1" \
    -pix_fmt yuv420p -f yuv4mpegpipe -
}
if [ ! -s "$work/raw.kavrin" ]; then
  echo "making inputs ($frames frames)..." >&2
  source_video "$frames" >"$work/in.y4m"
  ffmpeg -loglevel error -i "$work/in.y4m" -f rawvideo -pix_fmt yuv420p -y "$work/in.yuv"
  "$kavrinpack" -u "$work/in.y4m" "$work/raw.kavrin"
  "$kavrinpack" "$work/in.y4m" "$work/compressed.kavrin"
  rm "$work/in.y4m"
  source_video $((frames * 10)) | "$kavrinpack" - "$work/long.kavrin"
fi

source "$root/bench/timing.sh"
peak_kib() { /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }

cat "$work/raw.kavrin" "$work/compressed.kavrin" "$work/in.yuv" >/dev/null  # warm the page cache
t_cat=$(best cat "$work/raw.kavrin")
t_raw=$(best "$ralvex" -i "$work/raw.kavrin" -o /dev/null)
t_compressed=$(best "$ralvex" -i "$work/compressed.kavrin" -o /dev/null)
t_ffmpeg=$(best ffmpeg -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -framerate 25 \
  -i "$work/in.yuv" -f yuv4mpegpipe -y /dev/null)
m_short=$(peak_kib "$ralvex" -i "$work/compressed.kavrin" -o /dev/null)
m_long=$(peak_kib "$ralvex" -i "$work/long.kavrin" -o /dev/null)

awk -v n="$frames" -v cat="$t_cat" -v raw="$t_raw" -v comp="$t_compressed" -v ff="$t_ffmpeg" \
    -v ms="$m_short" -v ml="$m_long" -v rs="$(stat -c %s "$work/raw.kavrin")" \
    -v cs="$(stat -c %s "$work/compressed.kavrin")" 'BEGIN {
  printf "1920x1080, %d frames, best of runs, wall clock\n", n
  printf "capture sizes: raw %.0f MiB, compressed %.1f MiB\n", rs / 1048576, cs / 1048576
  printf "cat raw capture:          %6.3f s\n", cat
  printf "ralvex raw capture:       %6.3f s  %6.0f fps  %5.2fx cat\n", raw, n / raw, raw / cat
  printf "ralvex compressed:        %6.3f s  %6.0f fps  %5.2fx cat  %5.2fx raw path\n", comp, n / comp, comp / cat, comp / raw
  printf "ffmpeg rawvideo->y4m:     %6.3f s  %6.0f fps  ralvex raw is %.2fx ffmpeg time\n", ff, n / ff, raw / ff
  printf "peak RSS: %d frames %d KiB, %d frames %d KiB (ratio %.3f)\n", n, ms, n * 10, ml, ml / ms
}'
