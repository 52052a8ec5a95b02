#!/usr/bin/env bash
# fw3 serve in a real browser: Debian's Chromium, installed here (the first
# phase skips the browser tests where it is missing), opens the collection,
# a document's pages and a search (--dump-dom), and puppeteer-core from npm,
# installed into the build tree, drives it as a reader does. Uses the
# normal build of 10-build-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# Debian's nodejs comes without npm; a nodejs of NodeSource's has it. One
# call, so that the list test.sh makes before any phase runs names npm too.
packages=(chromium libcpp-httplib-dev libsqlite3-dev nodejs)
command -v npm >/dev/null || packages+=(npm)
need_packages "${packages[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(jobs)" >/dev/null
# puppeteer-core alone: it drives the Chromium above and downloads none.
if [ ! -d build/release/node/node_modules/puppeteer-core ]; then
    # Each request waits a minute at most and is tried twice (npm's own
    # defaults are 5 minutes and three tries, with backoff).
    npm install --prefix build/release/node --no-audit --no-fund --loglevel=error \
        --fetch-timeout=60000 --fetch-retries=1 puppeteer-core@22 >/dev/null
fi
FW3_REQUIRE_CHROMIUM=1 ctest --test-dir build/release --output-on-failure -R '^serve\.'
echo "screenshots: build/release/tests/serve/screens/"
