#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root (the machine's own
# /usr stays untouched) and runs the installed movra on the example record,
# which must give the same console text and "a.out" as the build tree's movra.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash .ci/install-missing cmake g++ dpkg-dev man-db

build=$repo/build-package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMOVRA_WERROR=ON
cmake --build "$build" -j2 --target movra movra-many
rm -f "$build"/movra_*.deb
(cd "$build" && cpack -G DEB)
deb=$(echo "$build"/movra_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
movra=$root/usr/bin/movra
many=$root/usr/bin/movra-many
manpage=$root/usr/share/man/man1/movra.1
manyManpage=$root/usr/share/man/man1/movra-many.1
test -x "$movra"
test -x "$many"
test -f "$manpage"
test -f "$manyManpage"

# movra loads no C++ runtime at start: libstdc++ and libgcc are linked in.
if readelf -d "$movra" | grep -E 'NEEDED.*(libstdc\+\+|libgcc_s)'; then
    echo "the packaged movra needs the shared C++ runtime" >&2
    exit 1
fi

# Every dependency the package declares must be satisfiable here.
apt-get install --simulate -qq "$deb" >/dev/null

# The manual pages render without a single warning.
for page in "$manpage" "$manyManpage"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        echo "$(basename "$page") renders with warnings:" >&2
        echo "$warnings" >&2
        exit 1
    fi
done

# The example record, run by the installed binary and by the build tree's.
record=$repo/examples/record.txt
run() { # binary dir
    mkdir -p "$2"
    local status=0
    (cd "$2" && "$1" "$record" 0 2 >console.txt 2>stderr.txt) || status=$?
    if [[ $status -ne 1 ]]; then
        echo "$1 exited with $status, expected 1" >&2
        exit 1
    fi
}
run "$movra" "$scratch/installed"
run "$build/movra" "$scratch/built"
if [[ -s $scratch/installed/stderr.txt ]]; then
    cat "$scratch/installed/stderr.txt" >&2
    exit 1
fi
sed "s|$movra|movra|" "$scratch/installed/console.txt" >"$scratch/installed/console.norm"
sed "s|$build/movra|movra|" "$scratch/built/console.txt" >"$scratch/built/console.norm"
cmp "$scratch/installed/console.norm" "$scratch/built/console.norm"
cmp "$scratch/installed/a.out" "$scratch/built/a.out"
grep -q "File: a.out closed." "$scratch/installed/console.txt"
echo "package: $(basename "$deb") installs and runs; a.out has $(wc -l <"$scratch/installed/a.out") lines"

# The installed movra-many finds the installed movra beside it and judges the
# example's run finished; the clean batch ends with status 0 and lists nothing.
status=0
listed=$(cd "$scratch" && env -u MOVRA PATH=/nonexistent "$many" -o batch 0 2 "$record") ||
    status=$?
if [[ $status -ne 0 || -n $listed ]]; then
    echo "the installed movra-many ended with $status: $listed" >&2
    exit 1
fi
cmp "$scratch/batch/record/a.out" "$scratch/installed/a.out"
grep -qxF "$record"$'\tfinished\t4000\t401\t0.3282\t\t0.3282\trecord' "$scratch/batch/summary.tsv"
echo "package: the installed movra-many runs the installed movra"
