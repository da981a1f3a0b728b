#!/usr/bin/env bash
# Draws a record before and after movra removes its offset, as one PNG: the
# input above with the window shaded and its mean drawn, "a.out" below.
#
#   scripts/plot_example.sh [record lower upper [png]]
#
# Without arguments it draws the example record into doc/example.png. The
# movra used is $MOVRA, else build/movra (built first when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

record=${1:-examples/record.txt}
lower=${2:-0}
upper=${3:-2}
png=${4:-doc/example.png}
movra=${MOVRA:-$repo/build/movra}

if ! command -v gnuplot >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox
fi
if [[ ! -x $movra ]]; then
    cmake -S . -B build
    cmake --build build -j2 --target movra
fi

record=$(realpath "$record")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# movra ends with status 1 after a complete run too; the console says more.
(cd "$work" && "$movra" "$record" "$lower" "$upper" >console.txt) || true
if ! grep -q "File: a.out closed." "$work/console.txt"; then
    cat "$work/console.txt" >&2
    exit 1
fi
ave=$(sed -n 's/^ *ave= *//p' "$work/console.txt" | tr -d ' \r')

gnuplot <<EOF
set terminal pngcairo size 1000,720 font "sans,10"
set output "$png"
set multiplot layout 2,1
set grid
set key top right opaque
set xlabel "time"
set ylabel "amplitude"
# One amplitude scale for both, so that the shift shows.
stats "$record" using 2 nooutput name "IN"
stats "$work/a.out" using 2 nooutput name "OUT"
low = IN_min < OUT_min ? IN_min : OUT_min
high = IN_max > OUT_max ? IN_max : OUT_max
pad = 0.05 * (high - low)
set yrange [low - pad : high + pad]
set object 1 rectangle from $lower, graph 0 to $upper, graph 1 behind \
    fillcolor rgb "#e4ecf7" fillstyle solid noborder
set title "before: $(basename "$record"), window $lower to $upper shaded"
plot "$record" using 1:2 with lines linecolor rgb "#1f4e8c" title "input", \
     $ave with lines dashtype 2 linewidth 2 linecolor rgb "#c0392b" title "window mean $ave"
unset object 1
set title "after: a.out"
plot "$work/a.out" using 1:2 with lines linecolor rgb "#1f4e8c" title "a.out", \
     0 with lines dashtype 2 linewidth 2 linecolor rgb "#c0392b" title "zero"
unset multiplot
EOF
echo "wrote $png"
