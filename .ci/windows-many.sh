#!/usr/bin/env bash
# The tests of movra-many.exe under wine, run by .ci/windows.sh for each
# Windows build:
#   windows-many.sh TARGET BUILD_DIR WINE_LOADER MINGW_TRIPLET HOST_BUILD [batch]
# The runner's own tests (tests/e2e_test.cpp) fault a bash movra and preload
# libraries into it, neither of which crosses into wine. Here the runs are
# the real movra.exe or a stand-in for it built for Windows
# (tests/wine/movra_stand_in.cpp) that echoes the words it was given,
# sleeps, or holds the summary open; the runner is started by the wine loader itself, so that SIGINT
# reaches it as Ctrl+C and SIGKILL ends it. With "batch", 1,000 copies of
# examples/record.txt also run at -j 2, and the summary must be the one the
# Linux runner writes.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
target=$1 build=$2 wine=$3 triplet=$4 host=$5 batch=${6:-}

work=$build/many-tests
rm -rf "$work"
mkdir -p "$work"
failures=0

# ------------------------------------------------------------------ helpers

fail() {
    echo "FAILED ($target, $testName): $*" >&2
    failures=$((failures + 1))
}

# Whether TEXT matches PATTERN, literal text in which "<*>" matches any run
# of characters.
matches() { # text pattern
    local glob="" piece rest=$2
    while :; do
        piece=${rest%%"<*>"*}
        piece=${piece//\\/\\\\}
        piece=${piece//\*/\\*}
        piece=${piece//\?/\\?}
        piece=${piece//\[/\\[}
        glob+=$piece
        [[ $rest == *"<*>"* ]] || break
        rest=${rest#*"<*>"}
        glob+='*'
    done
    # shellcheck disable=SC2053
    [[ $1 == $glob ]]
}

expectEq() { # what actual expected
    [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
}

expectMatch() { # what actual pattern
    matches "$2" "$3" || fail "$1: got [$2], expected the pattern [$3]"
}

# A test's own folder, made anew, with the record names given copied from
# examples/record.txt.
newTest() { # name record...
    testName=$1
    shift
    dir=$work/$testName
    mkdir -p "$dir"
    local name
    for name in "$@"; do
        mkdir -p "$dir/$(dirname "$name")"
        cp examples/record.txt "$dir/$name"
    done
    echo "   $testName"
}

winName() { # a name under Z:, wine's drive of the root
    local name=$1
    echo "Z:${name//\//\\}"
}

# Runs the runner in the test's folder: `status`, `out` and `err` are set.
# Command substitution would drop the texts' last line feeds: they are read
# from files.
many() { # args...
    status=0
    (cd "$dir" && "$wine" "$build/movra-many.exe" "$@" >"$dir/out.txt" 2>"$dir/err.txt") ||
        status=$?
    out=$(<"$dir/out.txt")
    err=$(<"$dir/err.txt")
}

# Starts the runner in the background; `runner` is the wine loader's
# process, which is the runner's own.
startMany() { # args...
    (cd "$dir" && exec "$wine" "$build/movra-many.exe" "$@" >"$dir/out.txt" 2>"$dir/err.txt") &
    runner=$!
}

finishMany() {
    status=0
    # (Without the shell's word of a runner it killed.)
    { wait "$runner"; } 2>/dev/null || status=$?
    out=$(<"$dir/out.txt")
    err=$(<"$dir/err.txt")
}

# Waits until each of the files exists, for 30 s at most.
waitForFiles() { # file...
    local file tries
    for file in "$@"; do
        for ((tries = 0; tries < 300; ++tries)); do
            [[ -s $file ]] && break
            sleep 0.1
        done
        [[ -s $file ]] || fail "$file was not written"
    done
}

# The stand-ins still running (not counting those ended but not yet reaped).
liveStandIns() {
    ps -eo stat=,args= | grep -v '^Z' | grep -c '[m]ovra_stand_in' || true
}

expectNoRunLeft() {
    local tries
    for ((tries = 0; tries < 50; ++tries)); do
        [[ $(liveStandIns) -eq 0 ]] && return
        sleep 0.1
    done
    fail "$(liveStandIns) runs are still under way"
}

# The summary's rows after its heading.
summaryRows() { tail -n +2 "$dir/${1:-runs}/summary.tsv"; }

# ------------------------------------------------------------------ set-up

standIn=$work/movra_stand_in.exe
"$triplet-g++" -std=c++20 -O2 -Wall -Wextra -Werror -municode -static \
    -o "$standIn" tests/wine/movra_stand_in.cpp
standInName=$(winName "$standIn")
# The a.out of examples/record.txt in the window [0, 2], as Windows writes it.
expectedOut=$work/expected.out
mkdir -p "$work/host"
# (movra's status is 1 after a clean run.)
(cd "$work/host" && "$host/movra" "$repo/examples/record.txt" 0 2 >/dev/null) || true
sed 's/$/\r/' "$work/host/a.out" >"$expectedOut"
unset MOVRA MOVRA_STAND_IN

# ------------------------------------------------------------------ judgement

# Each way a run ends, judged by the real movra.exe beside the runner; the
# list, the closing line and the summary; names from standard input.
newTest judgement records/a.txt "records/b c.txt" "records/%PATH% ^&.txt"
printf '0 1\n0.005 2\n0.01\n' >"$dir/records/warned.txt"
printf '5 1\n6 2\n' >"$dir/records/outside.txt"
many -j 2 0 2 records/a.txt "records/b c.txt" "records\\%PATH% ^&.txt" records/warned.txt \
    records/outside.txt records/missing.txt
expectEq status "$status" 1
expectMatch list "$out" "failed: records/missing.txt: movra: <*>records/missing.txt: No such \
file or directory
failed: records/outside.txt: movra: <*>records/outside.txt: no record has its time in the \
window [0, 2] (records read: 2); a.out is not written
warned: records/warned.txt: <*>records/warned.txt, line 3: a time without an amplitude; the \
record is still counted and written"
expectEq "standard error" "$err" "movra-many: 2 of 6 records failed, 1 warned"
expectEq "the first rows" "$(summaryRows | head -n 3)" \
    "records/a.txt	finished	4000	401	0.3282		0.3282	a
records/b c.txt	finished	4000	401	0.3282		0.3282	b c
records\\\\%PATH% ^&.txt	finished	4000	401	0.3282		0.3282	%PATH% ^&"
for folder in a "b c" "%PATH% ^&"; do
    cmp -s "$dir/runs/$folder/a.out" "$expectedOut" || fail "runs/$folder/a.out differs"
done
[[ ! -e $dir/runs/outside/a.out ]] || fail "a failed run left an a.out"
printf 'records/a.txt\0records/b c.txt\0' >"$dir/names.txt"
status=0
(cd "$dir" && "$wine" "$build/movra-many.exe" -o in 0 2 <names.txt >out.txt 2>err.txt) ||
    status=$?
expectEq "names on standard input: status" "$status" 0
expectEq "names on standard input: records" "$(summaryRows in | cut -f 1,2)" \
    "records/a.txt	finished
records/b c.txt	finished"

# ------------------------------------------------------------------ names

# Names of every kind reach the run as given, each word of its command line
# whole, and show as they are in the summary; words with wildcards name the
# files that match.
newTest names
names=("names/Жук.txt" "names/地震.txt" "names/emoji 😀.txt" "names/%PATH% ^&.txt"
    "names/it's  two spaces.txt" "names/st1/HNE.txt" "names/st2/HNE.txt" "names\\\\double.txt")
for name in "${names[@]:0:7}" names/double.txt; do
    mkdir -p "$dir/$(dirname "$name")"
    cp examples/record.txt "$dir/$name"
done
winDir=$(winName "$dir")
export MOVRA=$standInName MOVRA_STAND_IN=echo
many -o runs -- -1 1e999 "${names[@]}"
expectEq status "$status" 0
expectEq "standard error" "$err" ""
folders=("Жук" "地震" "emoji 😀" "%PATH% ^&" "it's  two spaces" "st1/HNE" "st2/HNE" "double")
for i in "${!names[@]}"; do
    expectEq "the words of ${names[i]}" "$(<"$dir/runs/${folders[i]}/args.txt")" \
        "$winDir\\${names[i]}
-1
1e999"
done
expectEq "the names in the summary" "$(summaryRows | cut -f 1,8)" \
    "names/Жук.txt	Жук
names/地震.txt	地震
names/emoji 😀.txt	emoji 😀
names/%PATH% ^&.txt	%PATH% ^&
names/it's  two spaces.txt	it's  two spaces
names/st1/HNE.txt	st1/HNE
names/st2/HNE.txt	st2/HNE
names\\\\\\\\double.txt	double"
many -o wild 0 1 "names/*.txt" 'names\st?\*.TXT'
expectEq "wildcards: status" "$status" 0
expectEq "wildcards: the records" "$(summaryRows wild | cut -f 1)" \
    "names/%PATH% ^&.txt
names/double.txt
names/emoji 😀.txt
names/it's  two spaces.txt
names/Жук.txt
names/地震.txt
names\\\\st1\\\\HNE.txt
names\\\\st2\\\\HNE.txt"
# Words that the quoting of a command line must keep whole: quotes,
# backslashes before quotes and at the end of a part, tabs, what cmd.exe
# would read. No file has such a name, but a run starts all the same, and
# its record is the folder above its run folder.
hard=('say "hi"' 'back\\\"q' 'ends\\' '"' '%PATH% ^&|<>' "tab	and  two spaces")
for i in "${!hard[@]}"; do
    many -o "hard$i" 0 1 "${hard[i]}\\a.txt"
    expectEq "hard word $i: status" "$status" 0
    expectEq "hard word $i: the words" "$(<"$dir/hard$i/a/args.txt")" "$winDir\\${hard[i]}\\a.txt
0
1"
done
unset MOVRA MOVRA_STAND_IN

# ------------------------------------------------------------------ refusals

# Batches refused whole, before any run folder is made.
newTest refusals records/a.txt records/b.txt
refusals=(
    "records/a.txt records/b.txt records/c.txt|the lower limit \"records/a.txt\" is not a number"
    "0 2,5 records/a.txt|the upper limit \"2,5\" has text after its number; movra would read it as 2"
    "2 1 records/a.txt|the lower limit 2 is above the upper limit 1"
    "-j 0 0 1 records/a.txt|-j \"0\" is not a positive whole number"
    "-5 5 records/a.txt|a negative LOWER needs \"--\" before it"
    "0 1 records/a.txt records/a.csv|would both run in runs/a; rename one"
    "0 1 records/a.txt records\\a.txt|the record \"records\\\\a.txt\" is given twice (as \"records/a.txt\")"
    "0 1 records/a.txt RECORDS/A.TXT|the record \"RECORDS/A.TXT\" is given twice (as \"records/a.txt\")"
    "0 1 records/summary.tsv.txt|the name of a file movra-many keeps there"
    "--resume|there is no batch to resume in runs"
)
for refusal in "${refusals[@]}"; do
    read -r -a args <<<"${refusal%%|*}"
    many "${args[@]}"
    expectEq "${refusal%%|*}: status" "$status" 2
    expectEq "${refusal%%|*}: list" "$out" ""
    expectMatch "${refusal%%|*}: standard error" "$err" "movra-many: <*>${refusal#*|}<*>"
    [[ ! -e $dir/runs ]] || fail "${refusal%%|*}: a run folder was made"
    rm -rf "$dir/runs"
done
MOVRA='Z:\nonexistent\movra.exe' many 0 1 records/a.txt
expectMatch "no movra" "$err" "<*>no such program (MOVRA names the movra to run)"
# A record that is a file the runner removes is never removed.
mkdir -p "$dir/runs/a"
cp examples/record.txt "$dir/runs/a/a.out"
many 0 2 'runs\a\a.out'
expectEq "a record in its run folder: status" "$status" 2
expectMatch "a record in its run folder" "$err" "<*>is runs/a/a.out, a file movra-many removes \
or writes<*>"
cmp -s "$dir/runs/a/a.out" examples/record.txt || fail "a record in its run folder was touched"
# The same record typed in another case: Windows takes it for the same file.
many 0 2 'RUNS\A\A.OUT'
expectEq "a record in its run folder, in upper case: status" "$status" 2
expectMatch "a record in its run folder, in upper case" "$err" "<*>is runs/A/a.out, a file \
movra-many removes or writes<*>"
cmp -s "$dir/runs/a/a.out" examples/record.txt || fail "a record typed in upper case was touched"

# ------------------------------------------------------------------ the lock and Ctrl+C

# A second runner into the folder is refused and names the first one's
# process; SIGINT, wine's Ctrl+C, stops the first with its list and summary,
# and no run goes on.
newTest lock s/1.txt s/2.txt s/3.txt records/a.txt
export MOVRA=$standInName MOVRA_STAND_IN=sleep
startMany -j 1 0 2 s/1.txt s/2.txt s/3.txt
waitForFiles "$dir/runs/1/pid"
holder=$(tr -d '\r\n' <"$dir/runs/movra-many.lock")
first=$runner
many 0 2 records/a.txt
expectEq "the second runner: status" "$status" 2
expectEq "the second runner" "$err" "movra-many: runs is in use by another movra-many (process \
$holder)"
[[ ! -e $dir/runs/a ]] || fail "the second runner made a run folder"
runner=$first
kill -INT "$runner"
finishMany
expectEq "Ctrl+C: status" "$status" 130
expectEq "Ctrl+C: list" "$out" "failed: s/1.txt: stopped"
expectEq "Ctrl+C: standard error" "$err" "movra-many: stopped by signal 2: 1 of 3 records \
failed, 2 of 3 not run"
expectEq "Ctrl+C: summary" "$(summaryRows | cut -f 1,2,6)" "s/1.txt	failed	stopped
s/2.txt	not run	
s/3.txt	not run	"
expectNoRunLeft

# ------------------------------------------------------------------ the time limit

newTest timeout s/1.txt
many --timeout 1 0 2 s/1.txt
expectEq "time limit: status" "$status" 1
expectEq "time limit: list" "$out" "failed: s/1.txt: ran longer than the time limit of 1 s"
expectNoRunLeft

# ------------------------------------------------------------------ a summary held open

# A reader that keeps the summary from being replaced is waited for, then
# named; the new summary is kept beside it. What a run started is ended with
# the runner too.
newTest held s/1.txt
export MOVRA_STAND_IN=echo
many 0 2 s/1.txt
expectEq "first batch: status" "$status" 0
export MOVRA_STAND_IN=hold
many 0 2 s/1.txt
expectEq "held: status" "$status" 1
expectMatch "held" "$err" "movra-many: cannot write runs/summary.tsv: <*> (another program may \
hold it open; the new text is in summary.tsv.new)"
expectEq "held: the new summary" "$(cut -f 1,2 "$dir/runs/summary.tsv.new")" "record	status
s/1.txt	finished"
expectNoRunLeft
export MOVRA_STAND_IN=sleep

# ------------------------------------------------------------------ a killed runner, resumed

# SIGKILL of the runner ends its runs with it (the job closes); the batch
# goes on with --resume, and a second resume has nothing left.
newTest killed s/1.txt s/2.txt s/3.txt
startMany -j 2 0 2 s/1.txt s/2.txt s/3.txt
waitForFiles "$dir/runs/1/pid" "$dir/runs/2/pid"
kill -KILL "$runner"
finishMany
expectEq "SIGKILL: status" "$status" 137
expectNoRunLeft
export MOVRA_STAND_IN=echo
many --resume
expectEq "resumed: status" "$status" 0
expectEq "resumed: summary" "$(summaryRows | cut -f 1,2)" "s/1.txt	finished
s/2.txt	finished
s/3.txt	finished"
many --resume
expectEq "resumed again: status" "$status" 0
expectEq "resumed again" "$err" "movra-many: nothing left to run: the 3 records of runs have \
all finished"
unset MOVRA MOVRA_STAND_IN

# A failed record runs again, the finished one is kept.
newTest resume records/a.txt
many 0 2 records/a.txt records/late.txt
expectEq "failed: status" "$status" 1
cp examples/record.txt "$dir/records/late.txt"
rm "$dir/runs/a/console.txt"
many --resume
expectEq "resumed: status" "$status" 0
[[ ! -e $dir/runs/a/console.txt ]] || fail "a finished record ran again"
cmp -s "$dir/runs/late/a.out" "$expectedOut" || fail "runs/late/a.out differs"

# ------------------------------------------------------------------ 1,000 records

if [[ $batch == batch ]]; then
    testName="batch"
    dir=$work/batch
    mkdir -p "$dir/records"
    echo "   batch of 1,000 records"
    for i in $(seq -w 1 1000); do
        cp examples/record.txt "$dir/records/r$i.txt"
    done
    start=$SECONDS
    many -j 2 -o windows 0 2 "records/*.txt"
    echo "   1,000 records at -j 2 under wine: $((SECONDS - start)) s"
    expectEq "batch: status" "$status" 0
    (cd "$dir" && "$host/movra-many" -j 2 -o linux 0 2 records/*.txt)
    cmp -s <(tr -d '\r' <"$dir/windows/summary.tsv") "$dir/linux/summary.tsv" ||
        fail "the summary differs from the Linux one"
    different=$(cd "$dir/windows" && for f in r*/a.out; do
        cmp -s "$f" "$expectedOut" || echo "$f"
    done | wc -l)
    expectEq "batch: a.out files that differ" "$different" 0
fi

if ((failures > 0)); then
    echo "$target movra-many.exe: $failures checks failed" >&2
    exit 1
fi
