#!/usr/bin/env bash
# Installs what is missing, builds the filter and the fw3 command, and prints
# the bundled memo (examples/memo.fw3) converted to text.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}"
# The same build directory as the test command's normal build, so either
# one's work serves the other.
build=build/release
echo "building in $build ..." >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fw3 -j "$(jobs)" >/dev/null
fw3="$build/tools/fw3/fw3"
echo "\$ $fw3 text examples/memo.fw3" >&2
echo >&2
"$fw3" text examples/memo.fw3
echo >&2
echo "More: $fw3 --help, and the README's usage section; to call it fw3 there:" >&2
echo "  export PATH=\"$PWD/${fw3%/fw3}:\$PATH\"" >&2
