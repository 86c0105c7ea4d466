#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the send benchmarks, the client decoders' benchmark, the cost-curve
# sweep and the callgrind counts, and prints one table of each; the sweep goes
# to BUILD_DIR/bench/send_cost.csv and, with gnuplot, send_cost.svg beside it. Usage: run_bench.sh BUILD_DIR
# ZELRTP_BENCH_CPU picks the core the timed run is pinned to (default 1).
set -euo pipefail
build=${1:?usage: run_bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
csv=$build/bench/send_cost.csv

# One core for the whole run: no migration enters the figures.
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${ZELRTP_BENCH_CPU:-1}")
"${pin[@]}" "$build/bench/zelrtp_bench" --benchmark_counters_tabular=true --sweep="$csv"
"${pin[@]}" "$build/bench/zelrtp_standin_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
# The framed send with the stand-in as its logger, stderr each kind in turn;
# the stand-in's writer thread shares the pinned core.
for kind in pipe null file socket tty; do
  "${pin[@]}" "$build/bench/zelrtp_bench_standin" --benchmark_filter='framed_100B_default' \
    --stderr="$kind" | grep -E '^\| framed|^stderr'
done

# The client decoders on the same stream, C and then Java after its warm-up.
"${pin[@]}" "$build/bench/zelrtp_decoder_bench"
if [[ -e $build/bench/zelrtp-decoder-bench.jar ]]; then
  "${pin[@]}" java -cp "$build/bench/zelrtp-decoder-bench.jar:$build/client/java/zelrtp-client.jar" DecoderBench
fi
if command -v gnuplot >/dev/null; then
  "$here/plot_send_cost.sh" "$csv" "${csv%.csv}.svg"
fi

count=2000
# Per call inside probe_$1: instructions, then with every call started on
# emptied first-level caches (cold) the code and data lines it touches.
counts() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --cache-sim=yes --toggle-collect="probe_$1" \
    --callgrind-out-file="$out" "$build/bench/zelrtp_insn_probe" "$1" "$count" cold >/dev/null 2>&1
  awk -v n="$count" '/^summary:/ { printf "%.0f %.0f %.0f", $2 / n, $5 / n, ($6 + $7) / n; exit }' "$out"
  rm -f "$out"
}
row() {  # row LABEL BARE_PROBE LIBRARY_PROBE
  read -r bi bc bd <<<"$(counts "$2")"
  read -r li lc ld <<<"$(counts "$3")"
  printf '| %s | %s | %s | %s | %s / %s | %s / %s |\n' "$1" "$bi" "$li" $((li - bi)) "$bc" "$lc" "$bd" "$ld"
}
if command -v valgrind >/dev/null; then
  printf '\n| per call (callgrind) | bare instructions | library | added | code lines bare / library | data lines bare / library |\n|---|---:|---:|---:|---:|---:|\n'
  row "framed send, 100 B" bare_framed framed
  row "framed send, 100 B, tail of 16" bare_framed session
  row "raw data send, 100 B" bare_raw raw
fi
