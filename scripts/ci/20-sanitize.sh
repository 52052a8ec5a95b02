#!/usr/bin/env bash
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DFW3_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$(jobs)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build/sanitize
