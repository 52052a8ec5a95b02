#!/usr/bin/env bash
# The normal build with the release's clang (Debian's default: 14 on
# Debian 12, 19 on Debian 13), warnings-free like the GCC build, and its
# tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" clang
build=${FW3_BUILD_ROOT:-build}/clang
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    >/dev/null
build_without_warnings "$build"
summary "clang $(clang -dumpversion)"
run_ctest "$build"
