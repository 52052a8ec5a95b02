#!/usr/bin/env bash
# The package for host developers: cmake --install into a fresh prefix, then
# the example host of examples/host built out of the tree against it, once
# with find_package(fw3filter) and once with pkg-config, and run on the
# sample documents.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages cmake make gcc pkg-config
build=${FW3_BUILD_ROOT:-build}/release
# The normal build of the first phase, or a new one when it is not there.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for installed in include/fw3filter/fw3filter.h include/fw3filter/output_routines.h lib/libfw3filter.so lib/cmake/fw3filter/fw3filterConfig.cmake \
    lib/pkgconfig/fw3filter.pc; do
    [ -e "$prefix/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done

# With CMake: find_package(fw3filter) and the imported target.
cmake -S examples/host -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
# With pkg-config: the Makefile beside the example.
mkdir -p "$work/with-pkg-config"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/with-pkg-config" -f "$PWD/examples/host/Makefile"

failed=0
for how in with-cmake with-pkg-config; do
    host="$work/$how/print_text"
    if ! diff -u examples/host/expected/memo.txt <("$host" examples/memo.fw3); then
        echo "$how: the memo's text differs from examples/host/expected/memo.txt" >&2
        failed=1
    fi
    for sample in examples/*.fw3; do
        if ! "$host" "$sample" | grep -q '^== .* ==$'; then
            echo "$how: no section printed for $sample" >&2
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && summary "the example host builds both ways and prints the samples"
exit "$failed"
