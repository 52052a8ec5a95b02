# Starting fw3 serve from a script (the browser test, the benchmark):
#   start_serve OUT ERR FW3 ARGS...
# starts FW3 serve ARGS --port 0 in the background with its standard output
# in OUT and error in ERR, and sets `server` (its process) and `port`;
# returns 1, with the error shown, when no address came. Its search index,
# unless ARGS name one, goes into a cache folder beside OUT.
start_serve() {
    local out=$1 err=$2
    shift 2
    # The files exist before the server starts, so that the first look for
    # its address cannot come before the shell has made them.
    : >"$out"
    : >"$err"
    XDG_CACHE_HOME="$(cd "$(dirname "$out")" && pwd)/cache" "$@" --port 0 >"$out" 2>"$err" &
    server=$!
    port=""
    for _ in $(seq 400); do
        port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out" || true)
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    echo "fw3 serve did not start:"
    cat "$err"
    return 1
}

# What the server on PORT answers to GET TARGET, headers and all (bash's
# own TCP; nothing when it cannot be reached):
#   serve_get PORT TARGET
serve_get() {
    exec 3<>"/dev/tcp/127.0.0.1/$1" || return 0
    printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$2" "$1" >&3
    cat <&3
    exec 3<&-
}

# The collection's table as the server gives it now.
collection_rows() { serve_get "$1" "/?part=rows"; }

# The number of pages of the document page TARGET (its pager's "Page 1 of N").
#   page_count PORT TARGET
page_count() { serve_get "$1" "$2" | sed -n 's/.*Page 1 of \([0-9]*\).*/\1/p' | head -1; }

# Waits until the server has read its whole collection.
wait_for_scan() {
    for _ in $(seq 600); do
        collection_rows "$1" | grep -q 'data-scanning="0"' && return 0
        sleep 0.1
    done
    return 1
}

# The collection of the browser tests in DIR/col: the samples in examples/
# and a chronicle of 200 lines, several pages long, in long/ (with a small
# spreadsheet after it when the third argument is "tally"):
#   make_collection DIR FW3 EXAMPLES [tally]
make_collection() {
    local dir=$1 fw3=$2 examples=$3 tally=${4:-}
    mkdir -p "$dir/col/examples" "$dir/col/long"
    cp "$examples"/*.fw3 "$dir/col/examples/"
    {
        printf '{"frames": [{"type": "text", "name": "Chronicle", "text": ['
        for i in $(seq -w 0 199); do
            [ "$i" != 000 ] && printf ', {"paragraph": {"align": "left"}}, '
            printf '"Line%s of the chronicle, with a few words to fill the line."' "$i"
        done
        printf ']}'
        [ "$tally" = tally ] && printf ', {"type": "spreadsheet", "name": "Tally", "widths": [10], "rows": [["one"], ["two"]]}'
        printf ']}\n'
    } >"$dir/long.json"
    "$fw3" build "$dir/long.json" -o "$dir/col/long/chronicle.fw3"
}

# Ends the server started last, if any, and removes DIR: for a trap.
stop_and_remove() {
    if [ -n "${server:-}" ]; then
        kill -INT "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$1"
}

# Sets `browser` to Chromium: FW3_CHROMIUM, else the first of chromium,
# chromium-browser and google-chrome on the PATH. Where there is none, or
# LACKING names something else the test has not, says so and exits: 77
# (skipped), or 1 where it is meant to be there (FW3_REQUIRE_CHROMIUM: CI).
#   need_chromium [LACKING]
need_chromium() {
    local lacking=${1:-} candidate
    browser=${FW3_CHROMIUM:-}
    for candidate in chromium chromium-browser google-chrome; do
        [ -n "$browser" ] && break
        browser=$(command -v "$candidate" || true)
    done
    [ -z "$browser" ] && lacking="Chromium on PATH (Debian package chromium; or set FW3_CHROMIUM)"
    # As a user in a chroot or container without user namespaces the
    # browser's sandbox cannot start (root runs it without one).
    if [ -z "$lacking" ] && [ "$(id -u)" -ne 0 ]; then
        local profile said
        profile=$(mktemp -d)
        # What the browser says is taken whole first: under pipefail a
        # browser that fails (as it does here) would make a pipe into grep
        # fail too, however grep found the line.
        said=$(timeout 60 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
            --disable-component-update --disable-sync --user-data-dir="$profile" --dump-dom about:blank 2>&1 || true)
        if grep -q "No usable sandbox" <<<"$said"; then
            rm -rf "$profile"
            echo "skipped: Chromium's sandbox cannot start for this user here (no user namespaces)"
            exit 77
        fi
        rm -rf "$profile"
    fi
    [ -z "$lacking" ] && return 0
    echo "skipped: no $lacking"
    [ -n "${FW3_REQUIRE_CHROMIUM:-}" ] && exit 1
    exit 77
}

# A scratch folder in `work`, removed at the end with the server, holding
# the collection of make_collection:
#   begin_collection FW3 EXAMPLES [tally]
begin_collection() {
    work=$(mktemp -d)
    server=""
    trap 'stop_and_remove "$work"' EXIT
    make_collection "$work" "$@"
}
