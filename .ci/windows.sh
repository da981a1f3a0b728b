#!/usr/bin/env bash
# Cross-builds movra.exe and movra-many.exe with mingw-w64 for 64-bit and
# 32-bit Windows and checks each under wine (Debian's wine64 and wine32):
#   - the end-to-end tests, built for this machine, against the exe: the same
#     cases, with "\r\n" line ends on the console and in "a.out";
#   - the test of names in other scripts once more in code page 932
#     (Japanese): wine takes its ANSI code page from the Unix locale, 1252
#     from C.UTF-8;
#   - the runs of tests/data/shared/cases.txt: console text, standard error,
#     exit status and "a.out" byte for byte this machine's once the line ends
#     are read as "\n" (see windowsToLinux in .ci/shared-cases.sh);
#   - movra-many.exe's tests (.ci/windows-many.sh), and for 64-bit Windows a
#     batch of 1,000 records whose summary must be the Linux runner's.
# MOVRA_WINDOWS_TARGETS="win32" picks targets.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source .ci/shared-cases.sh

read -r -a targets <<<"${MOVRA_WINDOWS_TARGETS:-win64 win32}"
declare -A toolchain=([win64]=mingw-w64-x86_64 [win32]=mingw-w64-i686)
declare -A buildDir=([win64]=$repo/build-windows [win32]=$repo/build-windows-i686)
# wine runs 32-bit programs with its 32-bit loader, from wine32:i386.
# The loaders themselves, not the `wine` launcher, which puts start.exe
# between the shell and the program and passes no signal on.
declare -A loader=([win64]=/usr/lib/wine/wine64 [win32]=/usr/lib/wine/wine)
declare -A triplet=([win64]=x86_64-w64-mingw32 [win32]=i686-w64-mingw32)

bash .ci/install-missing cmake g++ g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 \
    wine32:i386 libgtest-dev libgmp-dev locales procps

step() { echo "-- $*"; }
elapsed() { echo "   ($((SECONDS - $1)) s)"; }

# The Windows executables and their zips, tests off: they run from the host
# build below.
start=$SECONDS
step "${targets[*]}: build and zip (warnings as errors)"
for t in "${targets[@]}"; do
    win=${buildDir[$t]}
    cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="cmake/${toolchain[$t]}.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMOVRA_WERROR=ON
    cmake --build "$win" -j2 --target movra movra-many
    (cd "$win" && rm -f movra-*.zip && cpack -G ZIP)
done

# The end-to-end tests and the reference runs of the shared inputs, on this
# machine; an existing build tree is reused.
work=$repo/build-windows
host=${MOVRA_HOST_BUILD:-$repo/build}
if [[ ! -f $host/CMakeCache.txt ]]; then
    cmake -S . -B "$host" -DMOVRA_WERROR=ON
fi
cmake --build "$host" -j2 --target movra movra-many e2e_test
runSharedCases "$work/shared-host" "$host/movra"
elapsed "$start"

# A wine prefix of our own, made before the tests so that its one-time
# set-up messages do not land in a test's standard error. One made before
# wine32 was installed has no 32-bit half, where both exes fail (c0000135):
# it is made anew.
start=$SECONDS
step "wine prefix and server"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads names and arguments in the charset of the Unix locale: in the C
# locale it would turn every byte above 0x7F into another character.
export LC_ALL=C.UTF-8
# A Japanese locale of our own, for code page 932.
locales=$work/locales
if [[ ! -d $locales/ja_JP.UTF-8 ]]; then
    mkdir -p "$locales"
    localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg || ! -f $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    "${loader[win64]}" wineboot --init >/dev/null 2>&1 || true
fi
# One wine server for the whole run: started afresh for each test it would
# cost seconds a case once the tests pause for longer than its idle timeout.
wineserver -k >/dev/null 2>&1 || true
wineserver -p
elapsed "$start"

for t in "${targets[@]}"; do
    exe=${buildDir[$t]}/movra.exe wine=${loader[$t]}

    # A first look: the usage text, with Windows line ends and status 1.
    start=$SECONDS
    step "$t: end-to-end tests of this machine against movra.exe ($(basename "$wine"))"
    usage=${buildDir[$t]}/usage.txt
    status=0
    "$wine" "$exe" >"$usage" || status=$?
    echo "movra.exe without arguments: status $status, console:$(od -An -c "$usage" | tr -s ' \n' ' ')"
    if [[ $status -ne 1 ]] || ! grep -q $'\r$' "$usage"; then
        echo "$t movra.exe: expected status 1 and \\r\\n line ends" >&2
        exit 1
    fi
    MOVRA_EXE=$exe MOVRA_LAUNCHER=$wine MOVRA_CRLF=1 "$host/tests/e2e_test" --gtest_brief=1
    LOCPATH=$locales LC_ALL=ja_JP.UTF-8 MOVRA_ANSI_CODE_PAGE=932 MOVRA_EXE=$exe \
        MOVRA_LAUNCHER=$wine MOVRA_CRLF=1 "$host/tests/e2e_test" --gtest_brief=1 \
        --gtest_filter='EndToEndNames.*'
    elapsed "$start"

    start=$SECONDS
    step "$t: shared inputs against x86-64, after the line ends"
    runSharedCases "$work/shared-$t" "$exe" "$wine"
    windowsToLinux "$work/shared-$t"
    compareSharedCases "$work/shared-host" "$work/shared-$t" "$t"
    elapsed "$start"

    start=$SECONDS
    step "$t: movra-many.exe ($(basename "$wine"))"
    batch=""
    if [[ $t == win64 ]]; then
        batch=batch
    fi
    bash .ci/windows-many.sh "$t" "${buildDir[$t]}" "$wine" "${triplet[$t]}" "$host" ${batch:+"$batch"}
    elapsed "$start"
done
