#!/usr/bin/env bash
# fw3 serve in a real browser: headless Chromium opens the collection, a
# document, pages forward and back, and a search; the test reads the text of
# each page's DOM (--dump-dom), and takes screenshots at 1200 and 420 pixels
# wide into SCREENS (to be looked at).
#   chromium_test.sh FW3 FILTER EXAMPLES SCREENS
# Exit 77 (skipped) when no Chromium is installed.
set -euo pipefail
fw3=$1 filter=$2 examples=$3 screens=$4

source "$(dirname "$0")/serve_lib.sh"
need_chromium
mkdir -p "$screens"
begin_collection "$fw3" "$examples"

FW3_FILTER=$filter start_serve "$work/serve.out" "$work/serve.err" "$fw3" serve "$work/col"
base="http://127.0.0.1:$port"

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --no-proxy-server --hide-scrollbars --enable-logging=stderr)
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi
run=0
browse() {  # browse WIDTH ARGS... : a fresh profile each time
    local width=$1
    shift
    run=$((run + 1))
    timeout 60 "$browser" "${flags[@]}" --user-data-dir="$work/profile-$run" --window-size="$width,1000" \
        --virtual-time-budget=3000 "$@" 2>>"$work/chromium.log"
}
failed=0
expect() {  # expect NAME DOM TEXT...: every TEXT is in the DOM
    local name=$1 dom=$2
    shift 2
    for text in "$@"; do
        if ! grep -qF -- "$text" <<<"$dom"; then
            echo "$name: the page does not show \"$text\""
            failed=1
        fi
    done
}

# Wait for the collection to be read (the script stops polling then).
wait_for_scan "$port"

dom=$(browse 1200 --dump-dom "$base/")
expect collection "$dom" "addresses.fw3" "budget.fw3" "memo.fw3" "outline.fw3" "chronicle.fw3" \
    "5 documents." "2 text, 1 spreadsheet, 1 database" 'data-scanning="0"'

doc="$base/doc/col/long/chronicle.fw3"
dom=$(browse 1200 --dump-dom "$doc")
pages=$(sed -n 's/.*Page 1 of \([0-9]*\).*/\1/p' <<<"$dom" | head -1)
expect "document page 1" "$dom" "Line000 of the chronicle" "Chronicle" "Page 1 of" 'rel="next"'
[ "${pages:-0}" -ge 3 ] || { echo "the chronicle should have at least 3 pages, has '${pages:-}'"; failed=1; }
dom=$(browse 1200 --dump-dom "$doc?page=2")
expect "document page 2" "$dom" "Page 2 of $pages" "Line060 of the chronicle" 'rel="prev"'
if grep -qF "Line000 of" <<<"$dom"; then echo "page 2 shows page 1's first line"; failed=1; fi
dom=$(browse 1200 --dump-dom "$doc?page=1")
expect "document page 1 again" "$dom" "Line000 of the chronicle" "Page 1 of $pages"
dom=$(browse 1200 --dump-dom "$doc?page=$pages")
expect "document last page" "$dom" "Line199 of the chronicle" "Page $pages of $pages"

dom=$(browse 1200 --dump-dom "$base/search?q=line142")
expect search "$dom" "1 place" "chronicle.fw3" "page 3"
dom=$(browse 1200 --dump-dom "$base/search?q=frozen")
expect "search in a sample" "$dom" "memo.fw3"

for width in 1200 420; do
    browse "$width" --screenshot="$screens/collection-$width.png" "$base/" >/dev/null
    browse "$width" --screenshot="$screens/document-$width.png" "$base/doc/col/examples/outline.fw3" >/dev/null
    browse "$width" --screenshot="$screens/pages-$width.png" "$doc?page=2" >/dev/null
    browse "$width" --screenshot="$screens/search-$width.png" "$base/search?q=budget" >/dev/null
done
# The pages' script ran without an error, and nothing was refused by the
# pages' content policy (no resource from elsewhere, no inline script).
if grep -E "Uncaught|Refused to" "$work/chromium.log" >/dev/null; then
    echo "the browser's console:"
    grep -E "Uncaught|Refused to" "$work/chromium.log" | head -5
    failed=1
fi
for shot in "$screens"/*.png; do
    if [ "$(stat -c %s "$shot")" -lt 2000 ]; then echo "$shot: no picture"; failed=1; fi
done

kill -INT "$server"
status=0
wait "$server" || status=$?
server=""
[ "$status" -eq 0 ] || { echo "fw3 serve ended with $status on SIGINT"; failed=1; }
[ "$failed" -eq 0 ] && echo "Chromium read the collection, the pages and the search; screenshots in $screens"
exit "$failed"
