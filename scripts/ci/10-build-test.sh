#!/usr/bin/env bash
# The normal build: every target, every test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(jobs)"
run_ctest build/release
