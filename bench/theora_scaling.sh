#!/usr/bin/env bash
# How ralvex -c theora scales, with every figure from this run:
# - with the worker count forced to N = 2, 4, 8, 16, 32 (more than this
#   machine has CPUs; the workers run at idle priority), the pictures in
#   flight against what N workers need, the compressed bytes they take, the
#   peak memory, and how many workers the budget lets have their next
#   picture, on a screen-like capture, on testsrc2's moving picture and on
#   that picture with grain (as a camera's), at 1080p and 4K;
# - the real speedup on this machine's CPUs against one CPU, at 1080p, 4K
#   and 8K (testsrc2): the median of BENCH_ROUNDS (default 4) rounds, one
#   CPU and all CPUs alternated, so that a slow spell of the machine does
#   not fall on one side only.
# Usage: bench/theora_scaling.sh [BUILD_DIR] (default build); with
# BENCH_SPEEDUP_ONLY=1, only the speedup.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${BENCH_FRAMES:-128}
rounds=${BENCH_ROUNDS:-4}
work=$build/bench/scaling
mkdir -p "$work"
ralvex=$build/bin/ralvex
kavrinpack=$build/bin/kavrinpack
scaling=$build/bin/theora_scaling
cpus=$(nproc)
source "$root/bench/timing.sh"

raw_clip() { # NAME SIZE FILTER: 64 frames of raw YUV 4:2:0
  [ -s "$work/$1.yuv" ] && return
  echo "making $1..." >&2
  ffmpeg -loglevel error -f lavfi -i "$3" -frames:v 64 -pix_fmt yuv420p -f rawvideo -y "$work/$1.yuv"
}
# A desktop: a still background with a grid, and one window, playing a
# video, that moves across it.
screen() { # WIDTH HEIGHT
  echo "color=c=0x2f5f8f:size=$1x$2:rate=25,drawgrid=w=64:h=48:t=1:c=0x3f6f9f[desk];" \
       "testsrc2=size=$(($1 / 3))x$(($2 / 3)):rate=25[window];" \
       "[desk][window]overlay=x='mod(n*24,W/2)':y=H/4:eval=frame"
}

for size in 1920x1080 3840x2160; do
  [ "${BENCH_SPEEDUP_ONLY:-}" = 1 ] && break
  w=${size%x*} h=${size#*x}
  raw_clip "screen-$size" "$size" "$(screen "$w" "$h")"
  raw_clip "moving-$size" "$size" "testsrc2=size=$size:rate=25"
  # Camera-like: the moving picture with grain, which compresses little.
  raw_clip "grainy-$size" "$size" "testsrc2=size=$size:rate=25,noise=alls=16:allf=t+u"
  for content in screen moving grainy; do
    echo "$size $content, 1 GiB budget:"
    for n in 2 4 8 16 32; do
      "$scaling" "$work/$content-$size.yuv" "$w" "$h" "$n" | sed 's/^/  /'
    done
  done
done

first_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
echo "real speedup on $cpus CPUs against one CPU, testsrc2, $frames frames, median of $rounds alternated rounds:"
for size in 1920x1080 3840x2160 7680x4320; do
  capture=$work/moving-$size-$frames.kavrin
  if [ ! -s "$capture" ]; then
    echo "making $capture..." >&2
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -pix_fmt yuv420p \
      -f yuv4mpegpipe - | "$kavrinpack" - "$capture"
  fi
  speedups=""
  for _ in $(seq "$rounds"); do
    rm -f "$work/one.ogv" "$work/all.ogv"
    one=$(seconds taskset -c "$first_cpu" "$ralvex" -c theora -i "$capture" -o "$work/one.ogv")
    all=$(seconds "$ralvex" -c theora -i "$capture" -o "$work/all.ogv")
    cmp -s "$work/one.ogv" "$work/all.ogv" || { echo "different output on one CPU and on $cpus" >&2; exit 1; }
    speedups="$speedups $(awk -v one="$one" -v all="$all" 'BEGIN { printf "%.2f", one / all }')"
  done
  echo "$speedups" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk -v s="$size" -v c="$cpus" '
    { v[NR] = $1; list = list " " $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "  %-10s %d CPUs against 1: rounds%s  median speedup %.2f\n", s, c, list, m }'
done
