#!/usr/bin/env bash
# Peak memory of ralvex -c theora on every CPU it may use, for noise (which
# no compression shrinks), testsrc2's moving picture and a still picture,
# at 1080p, 4K and 8K. Each peak is set against its bound, measured in the
# same run: the 1 GiB budget of the pictures and packets in flight, plus,
# for each worker, what one encoder alone takes on that content (the bare
# libtheora loop on one picture, which holds that picture and its padded
# copy as a worker does). A ratio under 1 keeps to the budget.
# Usage: bench/theora_memory.sh [BUILD_DIR] (default build)
# BENCH_FRAMES (default 128: two runs on each of two CPUs) and BENCH_SIZES
# (default "1920x1080 3840x2160 7680x4320") narrow it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${BENCH_FRAMES:-128}
sizes=${BENCH_SIZES:-1920x1080 3840x2160 7680x4320}
work=$build/bench/memory
mkdir -p "$work"
ralvex=$build/bin/ralvex
kavrinpack=$build/bin/kavrinpack
bare=$build/bin/theora_bare_loop
cpus=$(nproc)
budget_kib=$((1 << 20))

y4m_of() { # CONTENT WIDTH HEIGHT: $frames frames of YUV4MPEG2 on stdout
  local size=$2x$3
  case $1 in
    noise)
      printf 'YUV4MPEG2 W%d H%d F25:1 Ip C420jpeg\n' "$2" "$3"
      for _ in $(seq "$frames"); do
        printf 'FRAME\n'
        head -c $(($2 * $3 * 3 / 2)) /dev/urandom
      done ;;
    testsrc2)
      ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -pix_fmt yuv420p \
        -f yuv4mpegpipe - ;;
    still)
      ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" \
        -vf "trim=end_frame=1,loop=loop=-1:size=1" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe - ;;
  esac
}

peak_kib() { # COMMAND...: the peak resident memory of a command, KiB
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}

echo "peak RSS of ralvex -c theora on $cpus CPUs, $frames frames, against 1 GiB + $cpus x one encoder alone:"
for size in $sizes; do
  w=${size%x*} h=${size#*x}
  for content in noise testsrc2 still; do
    capture=$work/$content-$size-$frames.kavrin
    if [ ! -s "$capture" ]; then
      echo "making $capture..." >&2
      y4m_of "$content" "$w" "$h" | "$kavrinpack" - "$capture"
    fi
    # One picture of the content, raw, for the encoder alone.
    frames=1 y4m_of "$content" "$w" "$h" | ffmpeg -loglevel error -f yuv4mpegpipe -i - -f rawvideo -y "$work/one.yuv"
    one=$(peak_kib "$bare" "$work/one.yuv" "$w" "$h")
    peak=$(peak_kib "$ralvex" -c theora -i "$capture" -o /dev/null)
    awk -v s="$size" -v c="$content" -v p="$peak" -v one="$one" -v n="$cpus" -v b="$budget_kib" \
      'BEGIN { printf "  %-10s %-9s peak %6.0f MiB  one encoder %5.0f MiB  bound %6.0f MiB  peak/bound %.2f\n",
               s, c, p / 1024, one / 1024, (b + n * one) / 1024, p / (b + n * one) }'
  done
done
