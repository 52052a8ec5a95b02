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
# The goals go, the figures stay: a table's last column when it is headed
# "goal", "(goal ...)" and "; goal ..." within a line, the verdicts (": met",
# ": missed", ": information only"), and a line that is only a goal
# ("flat within 4 MiB: met").
awk '
    function without_goals(s) {
        gsub(/; goal [^;)]*/, "", s)
        gsub(/ *\(goal[^)]*\)/, "", s)
        gsub(/: (met|MISSED|missed|information only)/, "", s)
        return s
    }
    /^\|/ {
        n = split($0, cell, "|")
        if (!table) { table = 1; goal = (cell[n - 1] ~ /^ *goal *$/) }
        if (goal) {
            line = "|"
            for (i = 2; i < n - 1; i++) line = line cell[i] "|"
            print without_goals(line)
        } else {
            print without_goals($0)
        }
        next
    }
    { table = 0 }
    /: (met|MISSED|missed|information only)/ && !/=/ { next }
    { print without_goals($0) }
' "$raw" | tee "$out"
summary "every benchmark built and ran on small documents; the figures in $out"
