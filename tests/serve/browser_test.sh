#!/usr/bin/env bash
# fw3 serve in Chromium driven by puppeteer-core (browser_test.mjs), over a
# collection of the samples, a long document and a damaged one.
#   browser_test.sh FW3 FILTER EXAMPLES SCREENS NODE_MODULES
# Exit 77 (skipped) when Chromium, node or puppeteer-core is missing, unless
# FW3_REQUIRE_CHROMIUM is set (CI, which installs them).
set -euo pipefail
fw3=$1 filter=$2 examples=$3 screens=$4 modules=$5

source "$(dirname "$0")/serve_lib.sh"
lacking=""
command -v node >/dev/null || lacking="node"
[ -d "$modules/puppeteer-core" ] || lacking="puppeteer-core in $modules (scripts/ci/67-serve.sh installs it)"
need_chromium "$lacking"
mkdir -p "$screens"
begin_collection "$fw3" "$examples" tally
size=$(stat -c %s "$work/col/long/chronicle.fw3")
head -c $((size / 2 + 5)) "$work/col/long/chronicle.fw3" >"$work/col/cut.fw3"

FW3_FILTER=$filter start_serve "$work/serve.out" "$work/serve.err" "$fw3" serve "$work/col"
wait_for_scan "$port"
status=0
# A module finds its imports in the node_modules beside it or above.
cp "$(dirname "$0")/browser_test.mjs" "$(dirname "$modules")/browser_test.mjs"
timeout 240 node "$(dirname "$modules")/browser_test.mjs" "http://127.0.0.1:$port" "$browser" "$screens" \
    "$work/profile" || status=$?
kill -INT "$server"
wait "$server" || { echo "fw3 serve did not end cleanly on SIGINT"; status=1; }
server=""
exit "$status"
