#!/usr/bin/env bash
# The outputs opened by the programs their readers use: html5lib and tidy
# for the pages, headless Chromium for how they look, LibreOffice for CSV,
# markdown-it (a CommonMark reader) for Markdown. Their tests (ctest label
# "clients") skip where a program is missing; here they are all installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages python3-html5lib python3-markdown-it chromium fonts-dejavu-core libreoffice-calc-nogui
ctest --test-dir build/release --output-on-failure -L clients -j "$(jobs)" >build/release/clients.log 2>&1 ||
    { cat build/release/clients.log; exit 1; }
grep -E "tests passed" build/release/clients.log
