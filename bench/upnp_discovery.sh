#!/usr/bin/env bash
# 200 simulated backends, each advertising alive every 100 ms for 10 s, in
# a private network namespace. Reports the time until the library has found
# them all, announcements per backend (must be 1), CPU time of the host
# process per SSDP event as a ratio to a bare SDK client counting the same
# events in the same run, and peak memory. Then the same with 20 more
# backends whose servers never answer: the time until every healthy one is
# found, against the run without them. Last, two servers that each serve
# many backends: 100 backends each advertised once (the time from the first
# advertisement until all are found), and one healthy backend advertised
# after 3 silent ones of its server (the time from its advertisement until
# it is found).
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

run_one() { # NAME MODE(lib|--bare) HOST_BACKENDS HOST_SECONDS SIMULATOR-ARG...
  local name=$1 mode=$2 expect=$3 seconds=$4
  shift 4
  "$netns" bash -c '
    host=$1 expect=$2 seconds=$3 mode=$4 out=$5 simulator=$6
    shift 6
    "$host" "$expect" "$seconds" $mode > "$out" 2> "$out.err" &
    pid=$!
    sleep 0.5
    python3 "$simulator" "$@" > "$out.sim"
    wait "$pid"
  ' run "$host" "$expect" "$seconds" "$([ "$mode" = --bare ] && echo --bare)" "$work/$name.out" "$simulator" "$@"
}
alive() { # SILENT
  echo --mode alive --backends "$backends" --interval 100 --seconds "$seconds" --silent "$1"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one lib lib "$backends" $((seconds + 2)) $(alive 0)
run_one bare --bare "$backends" $((seconds + 2)) $(alive 0)
run_one silent lib "$backends" $((seconds + 2)) $(alive "$silent")
run_one once lib 100 8 --mode once --backends 100
run_one behind lib 1 4 --mode once --backends 1 --silent 3 --shared-silent
lib=$(cat "$work/lib.out")
bare=$(cat "$work/bare.out")
with_silent=$(cat "$work/silent.out")
sent=$(awk '/^done/ {print $2}' "$work/lib.out.sim")
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }
# From the first (or last) advertisement of an answering backend until all were found.
since_sent() { # NAME COLUMN(3 first, 4 last) EXPECTED
  awk -v at="$(field all_found_at_us "$(cat "$work/$1.out")")" -v n="$(field backends "$(cat "$work/$1.out")")" \
    -v want="$2" -v expected="$3" '/^done/ {
      if (n < expected) printf "only %d of %d found in the run", n, expected
      else printf "all found %.0f ms after the %s answering backend advertised", (at - $want) / 1000, want == 3 ? "first" : "last"
    }' "$work/$1.out.sim"
}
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
echo "100 backends on one server, each advertised once: $(since_sent once 3 100)"
echo "one healthy backend after 3 silent ones on its server: $(since_sent behind 4 1)"
