#!/usr/bin/env bash
# A batch as people run one: RECORDS records (1,000 by default) of real-record
# sizes, log-uniform from 2,000 to 40,000 samples (seeded), run JOBS at a
# time. Times movra-many against the floor of a batch (peers/spawn_driver.c
# running peers/run_floor.c, a static program that here reads each record
# once and writes an a.out of its length) and against the stdio port and movra
# through that same driver; every a.out on tmpfs (/dev/shm); rounds
# alternating the order of the programs; medians. Checks first that
# movra-many's a.out files are those of direct runs of movra.
#
#   bench/batch.sh [--records N] [--rounds R] [--jobs J] [--build-dir DIR]
#
# Prints the medians, movra-many over the floor (target: at most 1.1), the
# stdio port over movra-many (target: at least 5), and what a database of
# 65,000 such records takes at movra-many's pace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
count=1000
rounds=5
jobs=2
seed=20081015
lower=0
upper=20
while [ $# -gt 0 ]; do
    case "$1" in
    --records) count="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "batch.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

mkdir -p "$build"
build=$(cd "$build" && pwd)
echo "== building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVRA_BENCH=ON -DBUILD_TESTING=OFF \
    >"$build/cmake.log" || { cat "$build/cmake.log"; exit 1; }
cmake --build "$build" -j2 --target movra movra-many gen_records stdio_port run_floor \
    spawn_driver >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
movra="$build/movra"
many="$build/movra-many"
driver="$build/bench/spawn_driver"

# The records, generated once per size of the batch and seed. Sizes come from
# a Park-Miller generator in awk (exact in doubles), so that every machine
# makes the same batch.
data="$build/batch-data/$count-$seed"
if [ ! -s "$data/names" ]; then
    echo "== generating $count records in $data"
    rm -rf "$data" && mkdir -p "$data"
    awk -v n="$count" -v seed="$seed" 'BEGIN {
        x = seed % 2147483647
        for (i = 1; i <= n; i++) {
            x = (x * 16807) % 2147483647
            printf "%d\n", int(2000 * exp(log(20) * x / 2147483647))
        }
    }' >"$data/sizes"
    i=0
    while read -r size; do
        i=$((i + 1))
        "$build/bench/gen_records" fixed "$size" $((seed + i)) "$data/r$(printf '%05d' $i).txt"
    done <"$data/sizes"
    (cd "$data" && printf '%s\0' "$data"/r*.txt >names)
fi
echo "   $(wc -l <"$data/sizes") records, $(awk '{s += $1} END {print s}' "$data/sizes") samples"

scratch=$build/batch-runs
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm/movra-batch-runs
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# One batch of `name` into $scratch/name; its status in $status.
run() {
    status=0
    case "$1" in
    floor) RUN_FLOOR_ONCE=1 "$driver" "$jobs" "$scratch/$1" "$build/bench/run_floor" $lower $upper ;;
    movra-many) MOVRA=$movra "$many" -j "$jobs" -o "$scratch/$1" $lower $upper ;;
    movra) "$driver" "$jobs" "$scratch/$1" "$movra" $lower $upper ;;
    stdio) "$driver" "$jobs" "$scratch/$1" "$build/bench/stdio_port" $lower $upper ;;
    esac <"$data/names" >"$scratch/$1.list" || status=$?
}

echo "== check: movra-many's a.out files against direct runs of movra"
run movra-many
[ "$status" -eq 0 ] || { echo "movra-many ended with $status:"; head "$scratch/movra-many.list"; exit 1; }
run movra
for d in "$scratch/movra"/r*/; do
    name=$(basename "$d")
    cmp -s "$d/a.out" "$scratch/movra-many/$name/a.out" || { echo "a.out of $name differs"; exit 1; }
done
echo "   all $count the same"
rm -rf "${scratch:?}"/*

programs=(floor movra-many movra stdio)
declare -A times medians
for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#programs[@]}; k++)); do
        name=${programs[$(((k + r) % ${#programs[@]}))]}
        start=$(date +%s%N)
        run "$name"
        end=$(date +%s%N)
        times[$name]+="$(((end - start) / 1000)) "
        rm -rf "${scratch:?}/$name"
    done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "== $count records, -j $jobs, median of $rounds rounds (seconds)"
for name in "${programs[@]}"; do
    m=$(echo "${times[$name]}" | median)
    printf '   %-11s %8.3f   (%s)\n' "$name" "$(awk -v m="$m" 'BEGIN {print m / 1e6}')" "${times[$name]}"
    medians[$name]=$m
done
awk -v f="${medians[floor]}" -v m="${medians[movra-many]}" -v s="${medians[stdio]}" -v n="$count" 'BEGIN {
    printf "   movra-many / floor: %.2f (target: at most 1.1)\n", m / f
    printf "   stdio port / movra-many: %.1f (target: at least 5)\n", s / m
    printf "   65,000 records at this pace: %.0f s\n", m / 1e6 * 65000 / n
}'
