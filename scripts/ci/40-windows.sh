#!/usr/bin/env bash
# The filter as a 32-bit Windows DLL: cross-built with mingw-w64 from the
# same sources, and every test program (the unit tests, the DLL's own checks
# and the end-to-end tests, which load fw3filter.dll) run under wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# wine32 is an i386 package: the architecture is added once (this and wine
# are what the test command needs root for).
need_architecture i386
need_packages g++-mingw-w64-i686 googletest wine wine32:i386

build=${FW3_BUILD_ROOT:-build}/windows
mkdir -p "$build"
# One run at a time in this build tree: its wine prefix and server are the
# run's own while it lasts (a second run waits here).
exec 8>"$build/.phase.lock"
flock 8
export WINEPREFIX="$PWD/$build/wine"
cmake/wine-run.sh --up
trap 'cmake/wine-run.sh --down' EXIT

# The toolchain counts when the build is first configured; given again,
# CMake only says it was not used.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(--toolchain cmake/toolchain-mingw-i686.cmake)
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFW3_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(jobs)"

# The export table as the toolchain's own reader sees it: exactly the 20
# routines, under their plain names (the test program windows_dll_test
# reads it again with its own parser, and checks the entry point and the
# memory services).
expected="VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionData VwLocalDown
VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen VwStreamRead
VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
exported=$(i686-w64-mingw32-objdump -p "$build/fw3filter.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' |
    # binutils 2.44 (Debian 13) writes "+base[   1]  0000 Name", 2.40 (Debian 12) "Name".
    sed -E 's/^\+base\[ *[0-9]+\] +[0-9a-f]+ +//' | sort)
if [ "$exported" != "$(echo $expected | tr ' ' '\n' | sort)" ]; then
    echo "fw3filter.dll exports:" >&2
    echo "$exported" >&2
    exit 1
fi
summary "fw3filter.dll exports the 20 routines"

# A program that hangs under wine fails after five minutes instead of
# holding the run for CTest's default of 25.
run_ctest "$build" --timeout 300

# A Windows host: the installed package (fw3filter.dll, its import library,
# the header and the CMake package) and the plain-C example host built
# against it, run under wine on the memo; its text is the same as on Linux.
work=$(mktemp -d)
trap 'cmake/wine-run.sh --down; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The toolchain confines package searches to the mingw root: the package is
# named by its directory.
cmake -S examples/host -B "$work/host" --toolchain "$PWD/cmake/toolchain-mingw-i686.cmake" \
    -Dfw3filter_DIR="$work/prefix/lib/cmake/fw3filter" >/dev/null
cmake --build "$work/host" >/dev/null
cp "$work/prefix/bin/fw3filter.dll" "$work/host/"
diff -u examples/host/expected/memo.txt <(cmake/wine-run.sh "$work/host/print_text.exe" examples/memo.fw3)
summary "the example host runs under wine against the installed DLL"
