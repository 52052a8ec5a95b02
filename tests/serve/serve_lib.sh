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

# The collection's table as the server gives it now (bash's own TCP).
collection_rows() {
    exec 3<>"/dev/tcp/127.0.0.1/$1" || return 0
    printf 'GET /?part=rows HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$1" >&3
    cat <&3
    exec 3<&-
}

# Waits until the server has read its whole collection.
wait_for_scan() {
    for _ in $(seq 600); do
        collection_rows "$1" | grep -q 'data-scanning="0"' && return 0
        sleep 0.1
    done
    return 1
}
