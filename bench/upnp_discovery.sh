#!/usr/bin/env bash
# 200 simulated backends, each advertising alive every 100 ms for 10 s, in
# a private network namespace. Reports the time until the library has found
# them all, announcements per backend (must be 1), CPU time of the host
# process per SSDP event as a ratio to a bare SDK client counting the same
# events in the same run, and peak memory. Then the same with 20 more
# backends whose servers never answer: the time until every healthy one is
# found, against the run without them.
# Usage: bench/upnp_discovery.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
backends=${BENCH_BACKENDS:-200}
seconds=${BENCH_SECONDS:-10}
silent=${BENCH_SILENT:-20}
netns="$root/upnp/tools/netns-run.sh"
simulator="$root/upnp/tests/ssdp_simulator.py"
host="$build/bin/upnp_discovery_host"

run_one() { # NAME MODE(lib|--bare) SILENT
  "$netns" bash -c '
    "$1" "$2" $(( $3 + 2 )) $4 > "$5" 2> "$5.err" &
    host=$!
    sleep 0.5
    python3 "$6" --mode alive --backends "$2" --interval 100 --seconds "$3" --silent "$7" > "$5.sim"
    wait "$host"
  ' run "$host" "$backends" "$seconds" "$([ "$2" = --bare ] && echo --bare)" "$work/$1.out" "$simulator" "$3"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one lib lib 0
run_one bare --bare 0
run_one silent lib "$silent"
lib=$(cat "$work/lib.out")
bare=$(cat "$work/bare.out")
with_silent=$(cat "$work/silent.out")
sent=$(awk '/^done/ {print $2}' "$work/lib.out.sim")
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
awk -v sent="$sent" -v ev="$(field events "$bare")" -v n="$backends" \
    -v found="$(field backends "$lib")" -v ann="$(field announcements "$lib")" -v most="$(field most "$lib")" \
    -v t="$(field all_found_ms "$lib")" -v cpu="$(field cpu_ms "$lib")" -v bcpu="$(field cpu_ms "$bare")" \
    -v rss="$(field maxrss_kib "$lib")" -v brss="$(field maxrss_kib "$bare")" \
    -v jobs="$(grep -c 'too many jobs' "$work/lib.out.err" || true)" \
    -v s="$silent" -v sfound="$(field backends "$with_silent")" -v st="$(field all_found_ms "$with_silent")" 'BEGIN {
  printf "%d backends, alive every 100 ms: %d notices sent, %d events seen by a bare client\n", n, sent, ev
  printf "found %d of %d in %d ms; announcements %d (at most %d per backend); SDK job queue overflows: %d\n", found, n, t, ann, most, jobs
  printf "host CPU: %.1f ms, %.2f us per event; bare client %.1f ms, %.2f us per event; ratio %.2f\n", cpu, 1000 * cpu / ev, bcpu, 1000 * bcpu / ev, cpu / bcpu
  printf "peak RSS: %d KiB (bare client %d KiB)\n", rss, brss
  printf "with %d silent backends among them: found %d of %d healthy in %d ms, %.2f times the time without\n", s, sfound, n, st, st / t
}'
