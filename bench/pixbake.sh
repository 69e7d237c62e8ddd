#!/usr/bin/env bash
# pixbake on a 4096x4096 palette image, against xxd -i on a file of the
# same 16 MiB (the same shape of output: hex bytes, twelve to a line),
# measured in the same run; and pixbake's peak memory.
# Usage: bench/pixbake.sh [BUILD_DIR] (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute, since the runs below happen in the work folder.
build=$(cd "${1:-$root/build}" && pwd)
runs=${BENCH_RUNS:-3}
work=$build/bench/pixbake
mkdir -p "$work"
if [ ! -s "$work/big.png" ]; then
  python3 - "$work" "$root/pixbake/tests" <<'PY'
import os, random, sys
sys.path.insert(0, sys.argv[2])
from png_maker import palette_png
rng = random.Random(3)
rows = [bytes(rng.randrange(256) for _ in range(4096)) for _ in range(64)]
palette_png(os.path.join(sys.argv[1], "big.png"), [rows[y % 64] for y in range(4096)],
            [(i, i, i) for i in range(256)])
with open(os.path.join(sys.argv[1], "big.bin"), "wb") as f:
    for y in range(4096):
        f.write(rows[y % 64])
PY
fi
source "$root/bench/timing.sh"
cd "$work"
t_pixbake=$(best "$build/bin/pixbake" big.png)
t_xxd=$(best xxd -i big.bin)
/usr/bin/time -f %M -o mem "$build/bin/pixbake" big.png >/dev/null
awk -v p="$t_pixbake" -v x="$t_xxd" -v m="$(cat mem)" 'BEGIN {
  printf "4096x4096 palette image (16 MiB of pixels), best of runs\n"
  printf "pixbake: %.3f s   xxd -i: %.3f s   ratio pixbake/xxd %.3f\n", p, x, p / x
  printf "pixbake peak RSS: %d KiB\n", m
}'
