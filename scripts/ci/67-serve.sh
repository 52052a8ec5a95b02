#!/usr/bin/env bash
# fw3 serve in a real browser: Debian's Chromium, installed here (the first
# phase skips the browser test where it is missing), opens the collection,
# a document's pages and a search. Uses the normal build of 10-build-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages chromium libcpp-httplib-dev libsqlite3-dev
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(jobs)" >/dev/null
FW3_REQUIRE_CHROMIUM=1 ctest --test-dir build/release --output-on-failure -R '^serve\.'
