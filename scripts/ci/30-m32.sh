#!/usr/bin/env bash
# The filter and its tests built for 32-bit Linux (-m32): addresses are 32
# bits wide there, as on the platform the filter was made for, so the
# layout assertions of the instance record hold the 32-bit layout (3448
# bytes before the output-routine slots) and the information test checks
# that query 2 answers 3448. GoogleTest is built from Debian's sources for
# the same target (cmake/toolchain-m32.cmake).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages g++-multilib googletest
build=${FW3_BUILD_ROOT:-build}/m32
# The toolchain counts when the build is first configured; given again,
# CMake only says it was not used.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(--toolchain cmake/toolchain-m32.cmake)
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFW3_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(jobs)"

# A 64-bit build would pass the same tests without proving anything about
# the 32-bit layout: the library must be ELF class 1 (32-bit).
class=$(od -An -tx1 -j4 -N1 "$build/libfw3filter.so" | tr -d ' ')
if [ "$class" != "01" ]; then
    echo "$build/libfw3filter.so is not a 32-bit library (ELF class $class)" >&2
    exit 1
fi
run_ctest "$build"
