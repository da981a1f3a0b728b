#!/usr/bin/env bash
# Where one whole run of movra spends its time, in nanoseconds a record: the
# reader (numbers and records read from the text), the line (the sample line
# of a.out formatted), the kernel (system calls, page faults, copies) and the
# rest (the passes' own loops, the output buffer, start-up). From perf's
# cpu-clock samples of the whole process, so the parts add up to its CPU time.
#
#   bench/profile_parts.sh MOVRA INPUT RECORDS SCRATCH [LOWER UPPER]
#
# Prints one line: "reader R  line L  kernel K  rest X  total T ns/record".
# Needs perf (Debian: linux-perf); says so and exits 3 where it cannot sample.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
movra=$1 input=$2 records=$3 scratch=$4
lower=${5:-0} upper=${6:-20}

if ! command -v perf >/dev/null; then
    echo "profile_parts.sh: perf is not installed (Debian: apt-get install linux-perf)" >&2
    exit 3
fi
mkdir -p "$scratch"
data=$scratch/perf.data
# 10 kHz: about 10,000 samples a second of run.
if ! (cd "$scratch" && perf record -q -e cpu-clock -F 10000 -o "$data" -- \
    "$movra" "$input" "$lower" "$upper" >/dev/null 2>&1 || [ -s "$data" ]); then
    echo "profile_parts.sh: perf cannot sample here" >&2
    exit 3
fi
# Self time by symbol, as "period<TAB>dso<TAB>symbol"; the period is in ns.
perf report -i "$data" --stdio --no-children -F period,dso,sym -t $'\t' 2>/dev/null |
    grep -v '^#' | grep -v '^$' |
    awk -F'\t' -v records="$records" -f "$here/parts.awk" -f <(cat <<'AWK'
    {
        period = $1 + 0; sym = $3
        part = sym ~ /\[k\]/ ? "kernel" : partOf(sym)
        ns[part] += period; total += period
    }
    END {
        printf "reader %5.1f  line %5.1f  kernel %5.1f  rest %5.1f  total %5.1f ns/record\n",
            ns["reader"] / records, ns["line"] / records, ns["kernel"] / records,
            ns["rest"] / records, total / records
    }
AWK
    )
rm -f "$data"
