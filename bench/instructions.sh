#!/usr/bin/env bash
# Counts the instructions of whole movra runs under callgrind, where a shared
# machine cannot time them: per record for the whole run and for each named
# function with everything it calls (the sample line by default).
#
#   bench/instructions.sh [--records N] [--styles "fixed sci"] [--build-dir DIR]
#                         [--function NAME]... [--parts]
#
# --parts also splits each run's count into the parts of bench/profile_parts.sh
# (bench/parts.awk): the reader, the line and the rest, each function counted
# without what it calls; the kernel's share of a run is not counted here.
#
# It builds a Release movra with debug information in its own build folder
# (build-instructions/ unless --build-dir), generates the seeded inputs of
# bench/run.sh at N records (300000 by default) and runs movra on each with the
# window [0, 20]. Needs valgrind.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-instructions"
records=300000
styles="fixed sci"
functions=()
parts=0

while [ $# -gt 0 ]; do
    case "$1" in
    --records) records="$2"; shift 2 ;;
    --styles) styles="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    --function) functions+=("$2"); shift 2 ;;
    --parts) parts=1; shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "instructions.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ ${#functions[@]} -gt 0 ] || functions=(formatSampleLine)
command -v valgrind >/dev/null || { echo "instructions.sh: needs valgrind" >&2; exit 1; }

mkdir -p "$build"
build=$(cd "$build" && pwd)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DMOVRA_BENCH=ON \
    -DBUILD_TESTING=OFF >"$build/cmake.log" || { cat "$build/cmake.log"; exit 1; }
cmake --build "$build" -j2 --target movra gen_records >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

mkdir -p "$build/data" "$build/runs"
for style in $styles; do
    input="$build/data/$style-$records.txt"
    if [ ! -s "$input" ]; then
        "$build/bench/gen_records" "$style" "$records" 20081015 "$input.tmp"
        mv "$input.tmp" "$input"
    fi
    profile="$build/runs/callgrind-$style.out"
    # movra ends with status 1 on every path, a complete run included.
    rm -f "$profile"
    (cd "$build/runs" && valgrind --tool=callgrind --callgrind-out-file="$profile" \
        "$build/movra" "$input" 0 20 >/dev/null 2>"$build/runs/valgrind-$style.log") || true
    [ -s "$profile" ] || { cat "$build/runs/valgrind-$style.log"; exit 1; }
    total=$(sed -n 's/^summary: *//p' "$profile")
    line="$style, $records records: whole run $(awk -v t="$total" -v n="$records" \
        'BEGIN { printf "%.1f", t / n }') instructions a record"
    annotated=$(callgrind_annotate --inclusive=yes --threshold=100 "$profile" 2>/dev/null)
    for f in "${functions[@]}"; do
        # The function's entry, which names the binary after it; the entries
        # without are its lines inlined from other files.
        count=$(awk -v f="$f" '$0 ~ (":" f "\\(") && /\]$/ && !/=>/ { gsub(",", "", $1); print $1; exit }' \
            <<<"$annotated")
        if [ -n "$count" ]; then
            line="$line; $f $(awk -v c="$count" -v n="$records" 'BEGIN { printf "%.1f", c / n }')"
        else
            line="$line; $f not found"
        fi
    done
    if [ "$parts" = 1 ]; then
        # Each function's own count, "count (share) file:function [binary]",
        # a function's lines inlined from other files counted apart.
        line="$line; $(callgrind_annotate --inclusive=no --threshold=100 --auto=no "$profile" 2>/dev/null |
            awk -v n="$records" -f "$here/parts.awk" -f <(cat <<'AWK'
            /^ *[0-9,]+ .*:/ && !/PROGRAM TOTALS/ {
                count = $1; gsub(",", "", count)
                symbol = $0; sub(/^ *[0-9,]+ (\([ 0-9.%]*\) +)?[^:]*:/, "", symbol)
                own[partOf(symbol)] += count
            }
            END { printf "reader %.1f, line %.1f, rest %.1f", own["reader"] / n, own["line"] / n, own["rest"] / n }
AWK
            ))"
    fi
    echo "$line"
done
