#!/usr/bin/env bash
# Whether a long batch keeps its pace: movra-many -j JOBS over RECORDS small
# records (65,000 by default, as a night's database) against the same over
# 1,000 of them, and the lean spawn driver of bench/peers running movra over
# both, in alternating rounds, every run folder on tmpfs (/dev/shm). The
# records are hard links of one short record (200 samples), so that the
# batch times the runner and movra's start, not the disk; the driver tells
# what the system itself adds to a long batch.
#
#   bench/batch_scale.sh [--records N] [--rounds R] [--jobs J] [--build-dir DIR]
#
# Prints the medians and, for each, the time a record of the long batch over
# that of the short one (target for movra-many: at most 1.1).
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
cmake --build "$build" -j2 --target movra movra-many gen_records spawn_driver >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

scratch=$build/batch-scale
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm/movra-batch-scale
rm -rf "$scratch" && mkdir -p "$scratch/records"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/gen_records" fixed 200 20081015 "$scratch/record.txt"
echo "== $count hard links of one 200-sample record"
(cd "$scratch/records" &&
    perl -e 'link("../record.txt", sprintf("r%06d.txt", $_)) or die "$!" for 1 .. $ARGV[0]' "$count")
(cd "$scratch/records" && printf '%s\0' r*.txt >../long.names)
head -z -n 1000 "$scratch/long.names" >"$scratch/short.names"

run() { # many|driver short|long
    (cd "$scratch/records" && case $1 in
        many) MOVRA="$build/movra" "$build/movra-many" -j "$jobs" -o "$scratch/runs" 0 20 ;;
        driver) "$build/bench/spawn_driver" "$jobs" "$scratch/runs" "$build/movra" 0 20 ;;
        esac <"$scratch/$2.names" >/dev/null)
    rm -rf "${scratch:?}/runs"
}

declare -A times
for ((r = 0; r < rounds; r++)); do
    for program in many driver; do
        for size in short long; do
            start=$(date +%s%N)
            run "$program" "$size"
            end=$(date +%s%N)
            times[$program-$size]+="$(((end - start) / 1000)) "
        done
    done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "== -j $jobs, median of $rounds rounds"
for program in many driver; do
    short=$(echo "${times[$program-short]}" | median)
    long=$(echo "${times[$program-long]}" | median)
    awk -v p="$program" -v s="$short" -v l="$long" -v n="$count" 'BEGIN {
        printf "   %-6s 1,000 records: %7.3f s, %6.1f us a record; %d: %8.3f s, %6.1f us a record; long over short: %.2f\n",
            p, s / 1e6, s / 1000, n, l / 1e6, l / n, (l / n) / (s / 1000)
    }'
done
echo "   (target: movra-many's long over short at most 1.1)"
