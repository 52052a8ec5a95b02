#!/usr/bin/env bash
# fw3 serve in a real browser: Debian's Chromium, installed here (the first
# phase skips the browser tests where it is missing), opens the collection,
# a document's pages and a search (--dump-dom), and puppeteer-core from npm,
# installed into the build tree, drives it as a reader does. Uses the
# normal build of 10-build-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages chromium libcpp-httplib-dev libsqlite3-dev nodejs
# Debian's nodejs comes without npm; a nodejs of NodeSource's has it.
command -v npm >/dev/null || need_packages npm
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(jobs)" >/dev/null
# puppeteer-core alone: it drives the Chromium above and downloads none.
if [ ! -d build/release/node/node_modules/puppeteer-core ]; then
    npm install --prefix build/release/node --no-audit --no-fund --loglevel=error puppeteer-core@22 >/dev/null
fi
FW3_REQUIRE_CHROMIUM=1 ctest --test-dir build/release --output-on-failure -R '^serve\.'
echo "screenshots: build/release/tests/serve/screens/"
