#!/usr/bin/env bash
# movra's start-up against the floor of a run: a static C program doing the
# same reads and writes (peers/run_floor.c), both on a two-record input, each
# run N times in a row by a lean spawning loop (no shell between the runs),
# rounds alternating; prints the median seconds a run and movra's ratio.
#
#   bench/startup.sh [--runs N] [--rounds R] [--build-dir DIR]
#
# --runs N      runs in a row per measure (default 1000)
# --rounds R    measures per program, alternating (default 7)
# --callgrind   instead of timing, counts each program's instructions for one
#               run with valgrind (dynamic loading included)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
runs=1000
rounds=7
callgrind=0
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    -h | --help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "startup.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

mkdir -p "$build"
build=$(cd "$build" && pwd)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVRA_BENCH=ON -DBUILD_TESTING=OFF \
    >"$build/cmake.log" || { cat "$build/cmake.log"; exit 1; }
cmake --build "$build" -j2 --target movra run_floor spawn_driver >"$build/build.log" 2>&1 ||
    { tail -40 "$build/build.log"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/movra-startup-XXXXXX")
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=$(mktemp -d /dev/shm/movra-startup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
printf '0 1\n0.005 2\n' >"$scratch/in.txt"
cd "$scratch"

movra="$build/movra"
floor="$build/bench/run_floor"
echo "== libraries movra needs:"
needed=$(readelf -d "$movra" | grep NEEDED | sed 's/^/   /' || true)
echo "${needed:-   none: linked statically}"

if [ "$callgrind" = 1 ]; then
    for prog in "$movra" "$floor"; do
        # Both end with status 1, as movra does.
        n=$( (valgrind --tool=callgrind --callgrind-out-file=/dev/null "$prog" in.txt 0 1 2>&1 \
            >/dev/null || true) | sed -n 's/.*Collected : //p')
        echo "   $(basename "$prog"): $n instructions a run"
    done
    exit 0
fi

declare -A times
for ((r = 0; r < rounds; r++)); do
    # Alternate which program goes first.
    if ((r % 2 == 0)); then order="movra floor"; else order="floor movra"; fi
    for name in $order; do
        if [ "$name" = movra ]; then prog=$movra; else prog=$floor; fi
        times[$name]+="$("$build/bench/spawn_driver" --repeat "$runs" "$prog" in.txt 0 1) "
    done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
m=$(echo "${times[movra]}" | median)
f=$(echo "${times[floor]}" | median)
echo "== start-up on a two-record input, $runs runs a measure, median of $rounds"
awk -v m="$m" -v f="$f" 'BEGIN {
    printf "   movra      %.3f ms a run\n   run_floor  %.3f ms a run\n   movra / floor: %.2f (target: at most 1.10)\n",
        m * 1e3, f * 1e3, m / f }'
