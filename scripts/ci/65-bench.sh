#!/usr/bin/env bash
# The benchmarks build and run: every benchmark once, on small documents.
# Timings are printed, never judged here (see BENCHMARKS.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
FW3_BENCH_QUICK=1 FW3_BENCH_BUILD=build/bench-quick exec bash scripts/bench.sh
