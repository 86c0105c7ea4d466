#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the cost curve the bench writes with --sweep=CSV as one SVG: the framed
# send over its bare send, against the payload length (default routing, lower
# axis) and against the session's place in the registry (100 B, upper axis).
# Usage: plot_send_cost.sh CSV SVG
set -euo pipefail
csv=${1:?usage: plot_send_cost.sh CSV SVG}
svg=${2:?usage: plot_send_cost.sh CSV SVG}
gnuplot <<GP
set terminal svg size 720,420 dynamic font "sans,12"
set output "$svg"
set datafile separator ","
set key top left
set grid
set ylabel "framed send / bare send (median)"
set xlabel "payload bytes (default routing)"
set xrange [0:2000]
set x2label "session's place in the registry (per-session routing, 100 B)"
set logscale x2 2
set x2range [1:64]
set x2tics 2 nomirror
set xtics nomirror
set yrange [1:*]
plot "< grep '^payload,' $csv" using 2:5 axes x1y1 with linespoints pt 7 title "over the payload", \
     "< grep '^place,' $csv" using 2:5 axes x2y1 with linespoints pt 5 title "over the place"
GP
