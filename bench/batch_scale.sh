#!/usr/bin/env bash
# Whether a long batch keeps its pace: movra-many -j JOBS over SMALL records
# (65,000 by default, as a night's database) against the same over 1,000 of
# them, in alternating rounds, every run folder on tmpfs (/dev/shm). The
# records are hard links of one short record (200 samples), so that the
# batch times the runner and movra's start, not the disk.
#
#   bench/batch_scale.sh [--records N] [--rounds R] [--jobs J] [--build-dir DIR]
#
# Prints the medians and the time a record of the long batch over that of the
# short one (target: at most 1.1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
count=65000
rounds=3
jobs=2
while [ $# -gt 0 ]; do
    case "$1" in
    --records) count="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "batch_scale.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

mkdir -p "$build"
build=$(cd "$build" && pwd)
echo "== building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVRA_BENCH=ON -DBUILD_TESTING=OFF \
    >"$build/cmake.log" || { cat "$build/cmake.log"; exit 1; }
cmake --build "$build" -j2 --target movra movra-many gen_records >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

scratch=$build/batch-scale
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm/movra-batch-scale
rm -rf "$scratch" && mkdir -p "$scratch/records"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/gen_records" fixed 200 20081015 "$scratch/record.txt"
echo "== $count hard links of one 200-sample record"
(cd "$scratch/records" && seq -f 'r%06g.txt' 1 "$count" | xargs ln -f ../record.txt 2>/dev/null ||
    seq -f 'r%06g.txt' 1 "$count" | while read -r name; do ln -f ../record.txt "$name"; done)
(cd "$scratch/records" && printf '%s\0' r*.txt | head -z -n 1000 >../short.names &&
    printf '%s\0' r*.txt >../long.names)

run() { # short|long
    (cd "$scratch/records" && MOVRA="$build/movra" "$build/movra-many" -j "$jobs" -o "$scratch/runs-$1" 0 20 \
        <"$scratch/$1.names" >/dev/null)
    rm -rf "${scratch:?}/runs-$1"
}

declare -A times
for ((r = 0; r < rounds; r++)); do
    for name in short long; do
        start=$(date +%s%N)
        run "$name"
        end=$(date +%s%N)
        times[$name]+="$(((end - start) / 1000)) "
    done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
short=$(echo "${times[short]}" | median)
long=$(echo "${times[long]}" | median)
echo "== -j $jobs, median of $rounds rounds"
awk -v s="$short" -v l="$long" -v n="$count" 'BEGIN {
    printf "   1,000 records: %.3f s, %.1f us a record\n", s / 1e6, s / 1000
    printf "   %d records: %.3f s, %.1f us a record\n", n, l / 1e6, l / n
    printf "   a record of the long batch over one of the short: %.2f (target: at most 1.1)\n", (l / n) / (s / 1000)
}'
