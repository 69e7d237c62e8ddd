# Sourced by the benchmark scripts.
# best COMMAND...: the best wall-clock seconds of $runs runs of a command.
best() {
  local best=""
  for _ in $(seq "$runs"); do best=$(smaller "$best" "$(seconds "$@")"); done
  echo "$best"
}
# seconds COMMAND...: the wall-clock seconds of one run of a command.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
# smaller A B: the smaller of two numbers; A may be empty.
smaller() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'
}
