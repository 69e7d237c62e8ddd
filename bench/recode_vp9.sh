#!/usr/bin/env bash
# ralvex -c vp9 against ralvex -c theora on the same 1080p captures (250
# frames each: a still desktop with a moving window, testsrc2, scrolling
# text), every figure a ratio measured in this run:
# - CPU time (user + system) on one CPU and on all, VP9 / Theora;
# - output size, VP9 / Theora, and the PSNR of each decoded video against
#   the source (ffmpeg's psnr filter);
# - the cost of stillness: a still screen against testsrc2, in CPU time and
#   in wall-clock time;
# - peak memory at 1080p on two CPUs, and with the worker count forced to
#   64 at 1080p and 4K, where the encoders at work at once are bounded;
# - the speedup of two CPUs over one at 1080p: the median of BENCH_ROUNDS
#   (default 3) alternated rounds.
# Usage: bench/recode_vp9.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=250
rounds=${BENCH_ROUNDS:-3}
work=$build/bench/vp9
mkdir -p "$work"
ralvex=$build/bin/ralvex
kavrinpack=$build/bin/kavrinpack
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

make_capture() { # NAME FILTERGRAPH: 1080p, 25 frames/s, source kept as YUV4MPEG2
  [ -s "$work/$1.kavrin" ] && return
  echo "making $1..." >&2
  ffmpeg -loglevel error -f lavfi -i "$2" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe -y "$work/$1.y4m"
  "$kavrinpack" "$work/$1.y4m" "$work/$1.kavrin"
}
seq 1 400 | awk '{ printf "%04d  The quick brown fox jumps over the lazy dog; int main(void) { return %d; }\n", $1, $1 * 7 }' \
  >"$work/lines.txt"
make_capture window "smptehdbars=size=1920x1080:rate=25,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB,format=yuv420p[bg];
  testsrc=size=640x400:rate=25,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB[win];
  [bg][win]overlay=x='mod(n*6,1280)':y='200+mod(n*2,480)'"
make_capture testsrc2 "testsrc2=size=1920x1080:rate=25"
make_capture scrolling "color=c=white:size=1920x1080:rate=25,drawtext=fontfile=$font:textfile=$work/lines.txt:fontsize=22:fontcolor=black:x=40:y=1080-n*8:line_spacing=6"
make_capture still "smptehdbars=size=1920x1080:rate=25,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB"

cpu_seconds() { # COMMAND...: user + system seconds
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}
wall_seconds() { # COMMAND...
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
psnr() { # VIDEO SOURCE: average PSNR, frame by frame in order
  ffmpeg -nostats -vsync passthrough -i "$1" -i "$2" \
    -lavfi "[0]setpts=N/TB[a];[1]setpts=N/TB[b];[a][b]psnr" -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p'
}
ext() { [ "$1" = vp9 ] && echo webm || echo ogg; }

echo "setting: VP9 quality level $(sed -n 's/.*kVp9QualityLevel = \([0-9]*\);/\1/p' "$root/capture/recoder/vp9_setup.h")," \
  "cpu-used $(sed -n 's/.*kVp9Speed = \([0-9]*\);/\1/p' "$root/capture/recoder/vp9_setup.h"); $(nproc) CPUs"
for name in window testsrc2 scrolling; do
  declare -A cpu1=() cpuall=() size=() quality=()
  for codec in theora vp9; do
    out="$work/$name.$(ext $codec)"
    cpu1[$codec]=$(cpu_seconds taskset -c 0 "$ralvex" -c $codec -i "$work/$name.kavrin" -o /dev/null)
    cpuall[$codec]=$(cpu_seconds "$ralvex" -c $codec -i "$work/$name.kavrin" -o "$out")
    size[$codec]=$(stat -c %s "$out")
    quality[$codec]=$(psnr "$out" "$work/$name.y4m")
  done
  awk -v n="$name" -v t1="${cpu1[theora]}" -v v1="${cpu1[vp9]}" -v ta="${cpuall[theora]}" -v va="${cpuall[vp9]}" \
      -v ts="${size[theora]}" -v vs="${size[vp9]}" -v tq="${quality[theora]}" -v vq="${quality[vp9]}" 'BEGIN {
    printf "%-9s CPU time VP9 / Theora: 1 CPU %.3f (%.2f s / %.2f s), all %.3f | size %.3f (%d / %d bytes) | PSNR %.2f dB vs %.2f dB (%+.2f)\n",
      n, v1 / t1, v1, t1, va / ta, vs / ts, vs, ts, vq, tq, vq - tq
  }'
done

still1=$(cpu_seconds taskset -c 0 "$ralvex" -c vp9 -i "$work/still.kavrin" -o /dev/null)
moving1=$(cpu_seconds taskset -c 0 "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null)
still_all=$(cpu_seconds "$ralvex" -c vp9 -i "$work/still.kavrin" -o /dev/null)
moving_all=$(cpu_seconds "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null)
still_wall=$(wall_seconds "$ralvex" -c vp9 -i "$work/still.kavrin" -o /dev/null)
moving_wall=$(wall_seconds "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null)
awk -v s1="$still1" -v m1="$moving1" -v sa="$still_all" -v ma="$moving_all" -v sw="$still_wall" -v mw="$moving_wall" 'BEGIN {
  printf "still screen / testsrc2, VP9: CPU time on 1 CPU %.3f, on all %.3f; wall-clock on all %.3f\n", s1 / m1, sa / ma, sw / mw
}'

/usr/bin/time -f %M -o "$work/time" taskset -c 0,1 "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null
echo "peak RSS at 1920x1080 on 2 CPUs: $(awk '{ printf "%.0f", $1 / 1024 }' "$work/time") MiB"
for size in 1920x1080 3840x2160; do
  raw="$work/raw$size.yuv"
  [ -s "$raw" ] || ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 16 -f rawvideo -pix_fmt yuv420p "$raw"
  "$build/bin/vp9_memory" "$raw" "${size%x*}" "${size#*x}" 64
done

ones=() alls=()
for _ in $(seq "$rounds"); do
  ones+=("$(wall_seconds taskset -c 0 "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null)")
  alls+=("$(wall_seconds taskset -c 0,1 "$ralvex" -c vp9 -i "$work/testsrc2.kavrin" -o /dev/null)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v o="$(median "${ones[@]}")" -v a="$(median "${alls[@]}")" -v r="$rounds" 'BEGIN {
  printf "1920x1080 testsrc2: 1 CPU %.2f s, 2 CPUs %.2f s (medians of %d rounds): speedup %.2f\n", o, a, r, o / a
}'
