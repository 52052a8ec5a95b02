#!/usr/bin/env bash
# The office formats' speed and memory against fw3 csv (and fw3 text for
# word text), measured in one run: spreadsheets of 10^4, 10^5 and 10^6 cells
# and texts of 1 and 64 MiB, made by the builder under build/bench; prints
# the table of BENCHMARKS.md ("The office formats").
#
# FW3_BENCH_RUNS repetitions (default 5, medians), FW3_BENCH_BUILD the build
# directory (default build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" time
build=${FW3_BENCH_BUILD:-build/bench}
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFW3_BUILD_BENCH=ON -DFW3_BUILD_TESTS=OFF \
           -DFW3_COUNT_WORK=OFF &&
       cmake --build "$build" -j "$(jobs)" --target fw3-bench-documents fw3 fw3filter fw3office; } \
       >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi
docs="$build/documents-office"
mkdir -p "$docs"
for n in 4 5 6; do
    [ -f "$docs/cells-10^$n/sheet.fw3" ] ||
        "$build/bench/fw3-bench-documents" "$docs/cells-10^$n" --text-mib 1 --small 0 --cells $((10 ** n)) >/dev/null
done
[ -f "$docs/text-64/text.fw3" ] ||
    "$build/bench/fw3-bench-documents" "$docs/text-64" --text-mib 64 --small 0 --cells 100 >/dev/null
export FW3_FILTER="$build/libfw3filter.so"
pin=()
if command -v taskset >/dev/null; then pin=(--pin "$(( $(nproc) - 1 ))"); fi
python3 bench/office_bench.py --fw3 "$build/tools/fw3/fw3" --docs "$docs" --out "$build/bench-office-out" \
    --runs "${FW3_BENCH_RUNS:-5}" "${pin[@]}"
