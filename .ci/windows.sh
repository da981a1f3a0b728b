#!/usr/bin/env bash
# Cross-builds movra.exe with mingw-w64 and runs the end-to-end tests, built
# for this machine, against it under wine: the same cases, with "\r\n" line
# ends on the console and in "a.out".
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash .ci/install-missing cmake g++ g++-mingw-w64-x86-64 wine wine64 libgtest-dev libgmp-dev

# The Windows executable, tests off: they run from the host build below.
win=$repo/build-windows
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMOVRA_WERROR=ON
cmake --build "$win" -j2 --target movra
(cd "$win" && rm -f movra-*.zip && cpack -G ZIP)

# The end-to-end tests for this machine; an existing build tree is reused.
host=${MOVRA_HOST_BUILD:-$repo/build}
if [[ ! -f $host/CMakeCache.txt ]]; then
    cmake -S . -B "$host" -DMOVRA_WERROR=ON
fi
cmake --build "$host" -j2 --target e2e_test

# A wine prefix of our own, made before the tests so that its one-time
# set-up messages do not land in a test's standard error.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
[[ -x $wine64 ]] || wine64=$(command -v wine)
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$wine64" wineboot --init >/dev/null 2>&1 || true
fi
# One wine server for the whole run: started afresh for each test it would
# cost seconds a case once the tests pause for longer than its idle timeout.
wineserver -k >/dev/null 2>&1 || true
wineserver -p

# A first look: the usage text, with Windows line ends and status 1.
usage=$win/usage.txt
status=0
"$wine64" "$win/movra.exe" >"$usage" || status=$?
echo "movra.exe without arguments: status $status, console:$(od -An -c "$usage" | tr -s ' \n' ' ')"
if [[ $status -ne 1 ]] || ! grep -q $'\r$' "$usage"; then
    echo "movra.exe: expected status 1 and \\r\\n line ends" >&2
    exit 1
fi

MOVRA_EXE=$win/movra.exe MOVRA_LAUNCHER=$wine64 MOVRA_CRLF=1 "$host/tests/e2e_test"
