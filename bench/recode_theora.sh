#!/usr/bin/env bash
# Recodes a 1280x720 capture to Ogg Theora and prints its speed against
# ffmpeg encoding the same frames with libtheora at the same quality and
# keyframe interval, and against the limit, a bare loop of the libtheora
# calls on the same pictures already in memory, all measured in the same
# run; then output size per frame and peak memory, and the peak memory of a
# noisy 640x480 stream and of one five times longer.
# Usage: bench/recode_theora.sh [BUILD_DIR] (default build)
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
t_bare=$(for _ in $(seq "$runs"); do "$build/bin/theora_bare_loop" "$work/in.yuv" 1280 720; done | sort -n | head -n 1)
"${ralvex[@]}" -o "$work/ralvex.ogg"
"${ffmpeg[@]}" -y "$work/ffmpeg.ogg"
m_ralvex=$(peak_kib "${ralvex[@]}" -o /dev/null)
m_ffmpeg=$(peak_kib "${ffmpeg[@]}" -y /dev/null)

# Noise: every packet spans several Ogg pages.
noisy() { # FRAMES OUTPUT
  { printf 'YUV4MPEG2 W640 H480 F25:1 Ip C420jpeg\n'
    for _ in $(seq "$1"); do printf 'FRAME\n'; head -c $((640 * 480 * 3 / 2)) /dev/urandom; done
  } | "$build/bin/kavrinpack" -u - "$2"
}
noise=${BENCH_NOISE_FRAMES:-40}
[ -s "$work/noise1.kavrin" ] || noisy "$noise" "$work/noise1.kavrin"
[ -s "$work/noise5.kavrin" ] || noisy $((noise * 5)) "$work/noise5.kavrin"
m_noise1=$(peak_kib "$build/bin/ralvex" -c theora -i "$work/noise1.kavrin" -o /dev/null)
m_noise5=$(peak_kib "$build/bin/ralvex" -c theora -i "$work/noise5.kavrin" -o /dev/null)

awk -v n="$frames" -v r="$t_ralvex" -v f="$t_ffmpeg" -v mr="$m_ralvex" -v mf="$m_ffmpeg" -v b="$t_bare" \
    -v k="$noise" -v m1="$m_noise1" -v m5="$m_noise5" \
    -v sr="$(stat -c %s "$work/ralvex.ogg")" -v sf="$(stat -c %s "$work/ffmpeg.ogg")" 'BEGIN {
  printf "1280x720, %d frames to Ogg Theora (quality 63 / -q:v 10, keyframes every 64), best of runs\n", n
  printf "ralvex: %6.3f s  %5.1f fps  %7.0f bytes/frame  peak %d KiB\n", r, n / r, sr / n, mr
  printf "ffmpeg: %6.3f s  %5.1f fps  %7.0f bytes/frame  peak %d KiB\n", f, n / f, sf / n, mf
  printf "libtheora calls alone: %6.3f s  %5.1f fps\n", b, n / b
  printf "ralvex time / ffmpeg time: %.3f; ralvex time / bare libtheora loop: %.3f\n", r / f, r / b
  printf "noisy 640x480: peak %d KiB for %d frames, %d KiB for %d frames\n", m1, k, m5, 5 * k
}'
