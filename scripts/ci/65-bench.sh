#!/usr/bin/env bash
# The benchmarks build and run: every benchmark on small documents, a few
# repetitions. The figures are printed as information, never judged here:
# the goals are judged by the full bench (see BENCHMARKS.md), and their
# words are taken out of the quick run's figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" time
build=build/bench-quick
mkdir -p "$build"
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
out=$build/figures.txt
FW3_BENCH_QUICK=1 FW3_BENCH_BUILD=$build bash scripts/bench.sh >"$raw" 2>&1 || {
    cat "$raw"
    exit 1
}
# "x / y = 1.23 (goal <= 2): met" -> "x / y = 1.23"; a line that is only a
# goal ("flat within 4 MiB: information only") goes.
verdict='(met|MISSED|missed|information only)'
sed -E -e "/: $verdict\b/{/=/!d}" -e 's/ *\(goal[^)]*\)//g' -e "s/: $verdict\b[;,.]?//g" "$raw" | tee "$out"
# The ratios of the figures, for the phase's line.
ratios=$(grep -E '^[a-z].* = [0-9.]+' "$out" | sed -E 's/^(.* = [0-9.]+).*/\1/' | paste -sd '\t' | sed 's/\t/; /g' || true)
summary "every benchmark built and ran on small documents${ratios:+: $ratios}; figures in $out"
