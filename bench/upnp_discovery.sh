#!/usr/bin/env bash
# 200 simulated backends, each advertising alive every 100 ms for 10 s, in
# a private network namespace. Reports the time until the library has found
# them all, announcements per backend (must be 1), CPU time of the host
# process per SSDP event as a ratio to a bare SDK client counting the same
# events in the same run, and peak memory.
# Usage: bench/upnp_discovery.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
backends=${BENCH_BACKENDS:-200}
seconds=${BENCH_SECONDS:-10}
netns="$root/upnp/tools/netns-run.sh"
simulator="$root/upnp/tests/ssdp_simulator.py"
host="$build/bin/upnp_discovery_host"

run_one() { # MODE(lib|--bare)
  "$netns" bash -c '
    "$1" "$2" $(( $3 + 2 )) $4 > "$5" &
    host=$!
    sleep 0.5
    python3 "$6" --mode alive --backends "$2" --interval 100 --seconds "$3" > "$5.sim"
    wait "$host"
  ' run "$host" "$backends" "$seconds" "$([ "$1" = --bare ] && echo --bare)" "$work/$1.out" "$simulator"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one lib
run_one --bare
lib=$(cat "$work/lib.out")
bare=$(cat "$work/--bare.out")
sent=$(awk '/^done/ {print $2}' "$work/lib.out.sim")
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
awk -v sent="$sent" -v ev="$(field events "$bare")" -v n="$backends" \
    -v found="$(field backends "$lib")" -v ann="$(field announcements "$lib")" -v most="$(field most "$lib")" \
    -v t="$(field all_found_ms "$lib")" -v cpu="$(field cpu_ms "$lib")" -v bcpu="$(field cpu_ms "$bare")" \
    -v rss="$(field maxrss_kib "$lib")" -v brss="$(field maxrss_kib "$bare")" 'BEGIN {
  printf "%d backends, alive every 100 ms: %d notices sent, %d events seen by a bare client\n", n, sent, ev
  printf "found %d of %d in %d ms; announcements %d (at most %d per backend)\n", found, n, t, ann, most
  printf "host CPU: %.1f ms, %.2f us per event; bare client %.1f ms, %.2f us per event; ratio %.2f\n", cpu, 1000 * cpu / ev, bcpu, 1000 * bcpu / ev, cpu / bcpu
  printf "peak RSS: %d KiB (bare client %d KiB)\n", rss, brss
}'
