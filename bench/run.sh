#!/usr/bin/env bash
# Builds a Release movra and its peers, generates seeded inputs, and times
# whole runs side by side (movra, the stdio port, the two I/O floors, the awk
# script), reporting medians, records/s, MB/s, peak memory and the ratios,
# and movra's time over each I/O floor's (the input read twice, or once, and
# as many bytes written, with no number work).
#
#   bench/run.sh [--records "1000000 10000000"] [--runs N] [--styles "fixed sci"]
#                [--build-dir DIR] [--disk DIR] [--quick] [--micro | --micro-only]
#
# Every a.out is written on tmpfs (/dev/shm) where there is one, so that the
# runs time the programs and not the disk's write-back of hundreds of MB.
# --disk DIR    also runs movra once a round with a.out in DIR, and reports
#               the disk's share of its time
# --runs N      runs per program for every size (default 5 below 5M records, 3 from 5M)
# --quick       200000 records, 3 runs: a smoke run of the whole chain
# --micro       also run the number text micro benchmarks (a minute or two)
# --no-profile  skip the split of movra's time into reader, line, kernel and
#               rest (bench/profile_parts.sh, perf's samples of whole runs)
# --micro-only  only those
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
records="1000000 10000000"
styles="fixed sci"
runs=""
micro=0
whole=1
profile=1
lower=0
upper=20
disk=""

while [ $# -gt 0 ]; do
    case "$1" in
    --records) records="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --styles) styles="$2"; shift 2 ;;
    --build-dir) build="$2"; shift 2 ;;
    --disk) disk="$2"; shift 2 ;;
    --quick) records="200000"; runs=3; shift ;;
    --micro) micro=1; shift ;;
    --micro-only) micro=1; whole=0; shift ;;
    --no-profile) profile=0; shift ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

mkdir -p "$build"
build=$(cd "$build" && pwd)
data="$build/data"
scratch="$build/runs"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=/dev/shm/movra-bench-runs
fi

echo "== building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOVRA_BENCH=ON -DBUILD_TESTING=OFF \
    >"$build/cmake.log" || { cat "$build/cmake.log"; exit 1; }
targets="movra gen_records run_compare stdio_port io_floor"
[ "$micro" = 1 ] && targets="$targets numtext_bench"
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

if [ "$micro" = 1 ]; then
    echo "== number text micro benchmarks"
    "$build/bench/numtext_bench" --benchmark_repetitions=3 --benchmark_color=false \
        --benchmark_display_aggregates_only=true
fi
[ "$whole" = 1 ] || exit 0

mkdir -p "$data" "$scratch"
input() { # style count -> path, generated once per seed, style and size
    local path="$data/$1-$2.txt"
    if [ ! -s "$path" ]; then
        echo "   generating $path" >&2
        "$build/bench/gen_records" "$1" "$2" 20081015 "$path.tmp"
        mv "$path.tmp" "$path"
    fi
    echo "$path"
}

movra="$build/movra"
port="$build/bench/stdio_port"
floor="$build/bench/io_floor"
awk_script="$here/peers/twopass.awk"

# Timing wrong output is worse than timing nothing: the runs stop here when
# the two outputs disagree.
echo "== sanity check: movra's a.out against the stdio port's, within print precision"
for style in $styles; do
    small=$(input "$style" 20000)
    for prog in movra port; do
        mkdir -p "$scratch/check-$prog"
        if [ "$prog" = movra ]; then bin=$movra; else bin=$port; fi
        (cd "$scratch/check-$prog" && rm -f a.out && "$bin" "$small" $lower $upper >/dev/null || true)
    done
    echo -n "   $style: "
    if ! "$build/bench/run_compare" check "$scratch/check-movra/a.out" "$scratch/check-port/a.out"; then
        echo "run.sh: movra's a.out and the stdio port's disagree beyond print precision; nothing is timed" >&2
        exit 1
    fi
    echo "   first lines (movra | stdio port):"
    paste -d'|' <(head -2 "$scratch/check-movra/a.out") <(head -2 "$scratch/check-port/a.out") | sed 's/^/     /'
done

echo "== whole runs, window [$lower, $upper]; each program in its own process and directory;"
echo "   a.out in $scratch${disk:+; movra also writes one in $disk}"
for count in $records; do
    n=$runs
    if [ -z "$n" ]; then if [ "$count" -ge 5000000 ]; then n=3; else n=5; fi; fi
    args=()
    for style in $styles; do
        args+=(--input "$style-$count=$(input "$style" "$count")")
    done
    "$build/bench/run_compare" time --runs "$n" --scratch "$scratch" --cap-mib 64 "${args[@]}" \
        --floor io_floor --floor io_once ${disk:+--disk-scratch "$disk"} \
        --program "movra=$movra {in} $lower $upper" \
        --program "stdio_port=$port {in} $lower $upper" \
        --program "io_floor=$floor {in}" \
        --program "io_once=$floor --once {in}" \
        --program "awk=awk -v lower=$lower -v upper=$upper -f $awk_script {in} {in}"
    [ "$profile" = 1 ] || continue
    echo "== where movra's time goes, $count records (medians of 3 sampled runs, ns a record)"
    for style in $styles; do
        for round in 1 2 3; do
            "$here/profile_parts.sh" "$movra" "$(input "$style" "$count")" "$count" \
                "$scratch/profile" $lower $upper || break
        done | awk -v name="$style-$count" '
            { for (i = 1; i < NF; i += 2) { v[$i, NR] = $(i + 1) + 0; keys[i] = $i } }
            END {
                if (NR == 0) exit
                line = sprintf("   %-16s", name)
                for (i = 1; i in keys; i += 2) {
                    for (r = 1; r <= NR; ++r) a[r] = v[keys[i], r]
                    for (r = 2; r <= NR; ++r)
                        for (q = r; q > 1 && a[q - 1] > a[q]; --q) { t = a[q]; a[q] = a[q - 1]; a[q - 1] = t }
                    line = line sprintf("  %s %.1f", keys[i], a[int((NR + 1) / 2)])
                }
                print line
            }'
    done
done
