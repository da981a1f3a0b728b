# shellcheck shell=bash
# The runs of tests/data/shared/cases.txt, for .ci/cross and .ci/windows.sh
# (sourced by both): each target's movra must give this machine's console
# text, standard error, exit status and "a.out", byte for byte.

sharedInputs=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/data/shared" && pwd)

# Runs `exe` (through the launcher words after it, if any) on every case of
# cases.txt, each in its own directory under `out`. The input is copied in as
# in.txt and movra is started as ./movra, so that the echoed arguments are
# the same for every build.
runSharedCases() { # out exe launcher...
    local out=$1 exe=$2
    shift 2
    rm -rf "$out"
    mkdir -p "$out"
    local n=0 input lower upper
    while read -r input lower upper; do
        [[ -z $input || $input == \#* ]] && continue
        n=$((n + 1))
        local dir=$out/$(printf '%02d' "$n")
        mkdir -p "$dir"
        cp "$sharedInputs/$input" "$dir/in.txt"
        ln -s "$exe" "$dir/movra"
        local status=0
        (cd "$dir" && "$@" ./movra in.txt "$lower" "$upper" >console.txt 2>stderr.txt) || status=$?
        echo "$status" >"$dir/status"
        echo "$input $lower $upper" >"$dir/case"
        rm "$dir/movra" "$dir/in.txt"
    done <"$sharedInputs/cases.txt"
}

# A Windows build ends every line of its console text, standard error and
# "a.out" with "\r\n", and echoes the program name as Windows hands it over
# (under wine the full path, Z:\...\movra). Both are turned into what the
# other builds write; a line feed without its carriage return fails.
windowsToLinux() { # out
    local file
    for file in "$1"/*/{console.txt,stderr.txt,a.out}; do
        [[ -f $file ]] || continue
        perl -0777 -pi -e 'die "$ARGV: a line feed without a carriage return\n" if /(?<!\r)\n/;
            s/\r\n/\n/g; s/^ argv\[0\] .*\\movra $/ argv[0] .\/movra /m' "$file"
    done
}

compareSharedCases() { # reference out name
    local reference=$1 out=$2 name=$3 differing
    differing=$(diff -r -q "$reference" "$out" || true)
    if [[ -n $differing ]]; then
        echo "$name differs from this machine on the shared inputs:" >&2
        echo "$differing" >&2
        local first
        first=$(echo "$differing" | awk '/^Files / {print $2; exit}')
        if [[ -n $first ]]; then
            echo "first case: $(cat "$(dirname "$first")/case")" >&2
            cmp "$first" "$out${first#"$reference"}" >&2 || true
        fi
        exit 1
    fi
    echo "   $(find "$out" -name case | wc -l) runs: console, standard error, status" \
        "and a.out identical to x86-64"
}
