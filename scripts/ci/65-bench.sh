#!/usr/bin/env bash
# The benchmarks build and run: every benchmark once, on small documents.
# Timings are printed, never judged here: on documents this small and a
# machine shared with other work the goals of BENCHMARKS.md mean nothing,
# so the verdicts of the full run are taken out of the figures.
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
# verdict ("flat within 4 MiB: met") goes.
sed -E -e '/: (met|MISSED)\b/{/=/!d}' -e 's/ *\(goal[^)]*\)//g' -e 's/: (met|MISSED)\b[;,.]?//g' "$raw" | tee "$out"
# The ratios of the figures, for the phase's line.
ratios=$(grep -E '^[a-z].* = [0-9.]+' "$out" | sed -E 's/^(.* = [0-9.]+).*/\1/' | paste -sd '\t' | sed 's/\t/; /g' || true)
summary "every benchmark built and ran once on small documents${ratios:+: $ratios}; figures in $out"
