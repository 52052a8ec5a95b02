#!/usr/bin/env bash
# The benchmarks build and run: every benchmark on small documents, a few
# repetitions. The figures are printed as information, never judged here:
# the goals are judged by the full bench (see BENCHMARKS.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
FW3_BENCH_QUICK=1 FW3_BENCH_BUILD=build/bench-quick exec bash scripts/bench.sh
