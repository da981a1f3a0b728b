#!/usr/bin/env bash
# Draws a record before and after movra removes its offset, as one PNG: the
# input above with the window shaded and its mean drawn, "a.out" below; the
# whole record on the left, a close-up of the window on the right.
#
#   scripts/plot_example.sh [record lower upper [png]]
#
# Without arguments it draws the example record into doc/example.png. The
# movra used is $MOVRA, else build/movra, built (or brought up to date) from
# this tree first. It needs gnuplot and installs nothing itself.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
repo=$PWD

record=${1:-examples/record.txt}
lower=${2:-0}
upper=${3:-2}
png=${4:-doc/example.png}
movra=${MOVRA:-$repo/build/movra}
[[ $movra == /* ]] || movra=$caller/$movra

if ! command -v gnuplot >/dev/null; then
    echo "plot_example.sh: gnuplot is needed; on Debian: apt-get install gnuplot-nox" >&2
    exit 2
fi
if [[ -n ${MOVRA:-} ]]; then
    [[ -x $movra ]] || { echo "plot_example.sh: MOVRA=$movra is not a program" >&2; exit 2; }
else
    # An older build/movra may come from other sources: this tree's is built.
    cmake -S . -B build >/dev/null
    cmake --build build -j2 --target movra >/dev/null
fi

# Names given are taken from where the script was started.
[[ -z ${1:-} || $record == /* ]] || record=$caller/$record
[[ -z ${4:-} || $png == /* ]] || png=$caller/$png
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
set terminal pngcairo size 1200,760 font "sans,10"
set output "$png"
set grid
set key top right opaque
set xlabel "time"
set ylabel "amplitude"
lower = $lower
upper = $upper
ave = $ave
min(a, b) = a < b ? a : b
max(a, b) = a > b ? a : b
inWindow(t, a) = t >= lower && t <= upper ? a : 1/0
# Each column keeps one amplitude scale for before and after, so that the
# shift shows; the offset is small beside a strong motion, hence the close-up
# of the window on the right.
stats "$record" using 2 nooutput name "IN"
stats "$work/a.out" using 2 nooutput name "OUT"
stats "$record" using (inWindow(\$1, \$2)) nooutput name "INW"
stats "$work/a.out" using (inWindow(\$1, \$2)) nooutput name "OUTW"
wholeLow = min(IN_min, OUT_min)
wholeHigh = max(IN_max, OUT_max)
wholePad = 0.05 * (wholeHigh - wholeLow)
closeLow = min(INW_min, OUTW_min)
closeHigh = max(INW_max, OUTW_max)
closePad = 0.3 * (closeHigh - closeLow)
closeEnd = upper > lower ? upper + 0.5 * (upper - lower) : upper + 1
set style rectangle fillcolor rgb "#e4ecf7" fillstyle solid noborder
set object 1 rectangle from lower, graph 0 to upper, graph 1 behind

set multiplot layout 2,2
set yrange [wholeLow - wholePad : wholeHigh + wholePad]
set title "before: $(basename "$record"), window $lower to $upper shaded"
plot "$record" using 1:2 with lines linecolor rgb "#1f4e8c" title "input", \
     ave with lines dashtype 2 linewidth 2 linecolor rgb "#c0392b" title "window mean $ave"
set xrange [lower : closeEnd]
set yrange [closeLow - closePad : closeHigh + closePad]
set title "before, close-up of the window"
replot
set autoscale x
set yrange [wholeLow - wholePad : wholeHigh + wholePad]
set title "after: a.out"
plot "$work/a.out" using 1:2 with lines linecolor rgb "#1f4e8c" title "a.out", \
     0 with lines dashtype 2 linewidth 2 linecolor rgb "#c0392b" title "zero"
set xrange [lower : closeEnd]
set yrange [closeLow - closePad : closeHigh + closePad]
set title "after, close-up of the window"
replot
unset multiplot
EOF
echo "wrote $png"
