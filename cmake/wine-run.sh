#!/usr/bin/env bash
# Runs a 32-bit Windows program under wine, headless and quiet, for CTest
# and for GoogleTest's listing of tests:
#
#   wine-run.sh --prefix DIR PROGRAM.exe [ARGS...]
#
# DIR is the wine prefix, created on first use (once, under a lock, since
# CTest starts programs in parallel). The program's output is passed on
# with the carriage returns of the Windows runtime's text mode removed, so
# it reads as it does on Linux; the program's exit status is kept.
#
#   wine-run.sh --prefix DIR --up     creates the prefix and starts a wine
#                                     server that stays until --down, so
#                                     that each program starts quickly
#   wine-run.sh --prefix DIR --down   stops that server
#
#   wine-run.sh --prefix DIR --exec PROGRAM.exe [ARGS...]
#                                     runs the program as it is, its
#                                     standard streams its own (no carriage
#                                     return removed), in UTF-8: for the
#                                     tests of fw3.exe, which compare bytes
set -euo pipefail
if [ "${1:-}" = "--prefix" ]; then
    export WINEPREFIX="$2"
    shift 2
fi
: "${WINEPREFIX:?wine-run.sh needs --prefix DIR or WINEPREFIX}"
export WINEARCH=win32
export WINEDEBUG=-all
# Wine holds a descriptor of this system's for every file a Windows program
# has open (its server too), where Windows sets no such limit: the soft
# limit is raised to the hard one (a user's soft limit is 1024 by default,
# and a conversion may keep more outputs open until it commits them). No
# fork for it: a test may allow the user only a few processes.
ulimit -Sn hard 2>/dev/null || true
# No Mono, no Gecko, no display: nothing the programs need.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "${1:-}" = "--down" ]; then
    [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
    exit 0
fi

if [ ! -f "$WINEPREFIX/.fw3-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.fw3-ready" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.fw3-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = "--up" ]; then
    # A server left by a run that was stopped before its --down (the
    # caller holds the prefix, see 40-windows): ended, so that every run
    # starts with a server and services of its own.
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
    # The session's background services start now, with no output of
    # their own: started by a program, they would keep its output pipe
    # open for as long as the server lives.
    wineboot </dev/null >/dev/null 2>&1
    exit 0
fi

if [ "${1:-}" = "--exec" ]; then
    shift
    # Arguments and names in UTF-8 whatever the caller's locale.
    export LC_ALL=C.UTF-8
    exec wine "$@"
fi

set +e
wine "$@" | tr -d '\r'
status=${PIPESTATUS[0]}
exit "$status"
