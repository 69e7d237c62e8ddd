#!/usr/bin/env bash
# ralvex to Ogg Theora, every figure a ratio against a baseline measured in
# the same run:
# - 720p and 1080p moving content: ralvex on every CPU it may use, ralvex on
#   one CPU, ffmpeg encoding the same frames with libtheora at the same
#   quality and keyframe interval, and the limit: the bare libtheora loop on
#   the same pictures in memory, divided by the number of CPUs; and beside
#   it the same loop run once per CPU at the same time, which shows what
#   the CPUs give when all of them are busy;
# - a still screen with a small moving region and a 5 frames/s capture
#   recoded at 25, each against as many moving frames;
# - output sizes against ffmpeg's, and peak memory at 1080p for a stream and
#   one twice as long.
# Usage: bench/recode_theora.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# Runs are 64 frames: a multiple of 128 keeps two CPUs equally busy to the end.
frames=${BENCH_FRAMES:-256}
runs=${BENCH_RUNS:-3}
work=$build/bench/theora
mkdir -p "$work"
ralvex=$build/bin/ralvex
kavrinpack=$build/bin/kavrinpack
cpus=$(nproc)
source "$root/bench/timing.sh"

lavfi() { # FILTERGRAPH FRAMES: YUV4MPEG2 on stdout
  ffmpeg -loglevel error -f lavfi -i "$1" -frames:v "$2" -pix_fmt yuv420p -f yuv4mpegpipe -
}
make_moving() { # NAME SIZE FRAMES
  [ -s "$work/$1.kavrin" ] && return
  echo "making $1..." >&2
  lavfi "testsrc2=size=$2:rate=25" "$3" >"$work/$1.y4m"
  ffmpeg -loglevel error -i "$work/$1.y4m" -f rawvideo -pix_fmt yuv420p -y "$work/$1.yuv"
  "$kavrinpack" "$work/$1.y4m" "$work/$1.kavrin"
  rm "$work/$1.y4m"
}
make_moving m720 1280x720 "$frames"
make_moving m1080 1920x1080 "$frames"
if [ ! -s "$work/still.kavrin" ]; then
  echo "making still and 5-to-25..." >&2
  # A still desktop with a 160x90 region that changes every fifth frame.
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=25" -f lavfi -i "testsrc2=size=160x90:rate=5" \
    -filter_complex "[0]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB[bg];[1]fps=25[fg];[bg][fg]overlay=100:100" \
    -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe - | "$kavrinpack" - "$work/still.kavrin"
  # Captured at 5 frames/s: each picture covers five output ticks at 25.
  seq 0 200000 $(((frames / 5 - 1) * 200000)) >"$work/five.times"
  lavfi "testsrc2=size=1280x720:rate=5" $((frames / 5)) | "$kavrinpack" -t "$work/five.times" - "$work/five.kavrin"
  lavfi "testsrc2=size=1920x1080:rate=25" $((frames * 2)) | "$kavrinpack" - "$work/m1080long.kavrin"
fi

peak_kib() { /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1; cat "$work/time"; }
bare_on_every_cpu() { # NAME W H: mean seconds of one bare loop per CPU, all at once
  for _ in $(seq "$cpus"); do "$build/bin/theora_bare_loop" "$work/$1.yuv" "$2" "$3" & done | awk '{ s += $1 } END { print s / NR }'
}
ffmpeg_theora() { # NAME SIZE OUTPUT
  ffmpeg -loglevel error -f rawvideo -pix_fmt yuv420p -s "$2" -framerate 25 -i "$work/$1.yuv" \
    -c:v libtheora -q:v 10 -g 64 -f ogg -y "$3"
}

moving() { # NAME SIZE W H
  local all="" one="" ff="" bare_s="" busy_s="" limit busy
  # Rounds take every figure in turn, so that a slow spell of the machine
  # touches them alike; each figure is its best round.
  for _ in $(seq "$runs"); do
    all=$(smaller "$all" "$(seconds "$ralvex" -c theora -i "$work/$1.kavrin" -o /dev/null)")
    one=$(smaller "$one" "$(seconds taskset -c 0 "$ralvex" -c theora -i "$work/$1.kavrin" -o /dev/null)")
    ff=$(smaller "$ff" "$(seconds ffmpeg_theora "$1" "$2" /dev/null)")
    bare_s=$(smaller "$bare_s" "$("$build/bin/theora_bare_loop" "$work/$1.yuv" "$3" "$4")")
    busy_s=$(smaller "$busy_s" "$(bare_on_every_cpu "$1" "$3" "$4")")
  done
  limit=$(awk -v b="$bare_s" -v c="$cpus" 'BEGIN { printf "%.4f", b / c }')
  busy=$(awk -v b="$busy_s" -v c="$cpus" 'BEGIN { printf "%.4f", b / c }')
  "$ralvex" -c theora -i "$work/$1.kavrin" -o "$work/$1.ogg"
  ffmpeg_theora "$1" "$2" "$work/$1.ffmpeg.ogg"
  awk -v n="$frames" -v s="$2" -v a="$all" -v o="$one" -v f="$ff" -v l="$limit" -v b="$busy" -v c="$cpus" \
      -v sr="$(stat -c %s "$work/$1.ogg")" -v sf="$(stat -c %s "$work/$1.ffmpeg.ogg")" 'BEGIN {
    printf "%s moving, %d frames:\n", s, n
    printf "  ralvex on %d CPUs %7.3f s %6.1f fps | on 1 CPU %7.3f s | ffmpeg %7.3f s | bare loop / %d %7.3f s\n", c, a, n / a, o, f, c, l
    printf "  ralvex / ffmpeg %.3f   ralvex / limit %.3f   1 CPU / ffmpeg %.3f   size / ffmpeg %.3f\n", a / f, a / l, o / f, sr / sf
    printf "  one bare loop per CPU at once, mean / %d %7.3f s: limit / that %.3f   ralvex / that %.3f\n", c, b, l / b, a / b
  }'
}
moving m720 1280x720 1280 720
moving m1080 1920x1080 1920 1080

t_moving=$(best "$ralvex" -c theora -i "$work/m720.kavrin" -o /dev/null)
t_still=$(best "$ralvex" -c theora -i "$work/still.kavrin" -o /dev/null)
t_five=$(best "$ralvex" -r 25 -c theora -i "$work/five.kavrin" -o /dev/null)
m_short=$(peak_kib "$ralvex" -c theora -i "$work/m1080.kavrin" -o /dev/null)
m_long=$(peak_kib "$ralvex" -c theora -i "$work/m1080long.kavrin" -o /dev/null)
awk -v n="$frames" -v m="$t_moving" -v s="$t_still" -v f="$t_five" -v ms="$m_short" -v ml="$m_long" 'BEGIN {
  printf "1280x720, %d output frames: still screen / moving %.3f, 5-to-25 / moving %.3f (moving %.3f s)\n", n, s / m, f / m, m
  printf "peak memory at 1920x1080: %d frames %.0f MiB, %d frames %.0f MiB (long / short %.3f)\n", n, ms / 1024, 2 * n, ml / 1024, ml / ms
}'
