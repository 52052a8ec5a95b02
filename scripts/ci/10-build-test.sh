#!/usr/bin/env bash
# The normal build: every target, every test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# For the tests of the command as it installs (its manual page, its MIME
# type) and of spreading a conversion with GNU parallel.
need_packages "${FW3_BASE_PACKAGES[@]}" man-db shared-mime-info parallel
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_without_warnings build/release
run_ctest build/release
