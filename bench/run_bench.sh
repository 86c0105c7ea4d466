#!/usr/bin/env bash
# Runs the send benchmarks and the callgrind instruction counts, and prints one
# table of each. Usage: run_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run_bench.sh BUILD_DIR}

# One core for the whole run: no migration enters the figures.
pin=()
command -v taskset >/dev/null && pin=(taskset -c 1)
"${pin[@]}" "$build/bench/zelrtp_bench" --benchmark_counters_tabular=true

count=2000
instructions() {  # instructions collected inside probe_$1 per call
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --toggle-collect="probe_$1" --callgrind-out-file="$out" \
    "$build/bench/zelrtp_insn_probe" "$1" "$count" >/dev/null 2>&1
  awk -v n="$count" '/^(summary|totals):/ { print $2 / n; exit }' "$out"
  rm -f "$out"
}
if command -v valgrind >/dev/null; then
  bare_framed=$(instructions bare_framed)
  framed=$(instructions framed)
  bare_raw=$(instructions bare_raw)
  raw=$(instructions raw)
  printf '\n| user-space instructions per call (callgrind) | bare send | library | added |\n|---|---:|---:|---:|\n'
  awk -v b="$bare_framed" -v l="$framed" 'BEGIN { printf "| framed send, 100 B | %.0f | %.0f | %.0f |\n", b, l, l - b }'
  awk -v b="$bare_raw" -v l="$raw" 'BEGIN { printf "| raw data send, 100 B | %.0f | %.0f | %.0f |\n", b, l, l - b }'
fi
