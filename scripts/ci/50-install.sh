#!/usr/bin/env bash
# The package for host developers: cmake --install into a fresh prefix, then
# the example host of examples/host built out of the tree against it, once
# with find_package(fw3filter) and once with pkg-config, and run on the
# sample documents.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages cmake make gcc pkg-config man-db
build=${FW3_BUILD_ROOT:-build}/release
# The normal build of the first phase, or a new one when it is not there.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for installed in bin/fw3 include/fw3filter/fw3filter.h include/fw3filter/output_routines.h include/fw3filter/exported_routines.h lib/libfw3filter.so \
    lib/cmake/fw3filter/fw3filterConfig.cmake lib/pkgconfig/fw3filter.pc share/man/man1/fw3.1 \
    share/bash-completion/completions/fw3 share/mime/packages/fw3.xml; do
    [ -e "$prefix/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done

# The README's list of what is installed (the paths in backquotes of its
# section "Installing") names every file installed, and nothing else: a
# path, or a directory (ending in /) for everything below it.
listed=$(sed -n '/^## Installing/,/^## /p' README.md | grep '^|' | grep -oE '`[^`]+`' | tr -d '`' |
    grep -E '^(bin|lib|include|share)/' | sort -u)
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
unlisted=$(while read -r file; do
    covered=0
    while read -r entry; do
        if [ "$file" = "$entry" ] || { [[ $entry == */ ]] && [[ $file == "$entry"* ]]; }; then covered=1; fi
    done <<<"$listed"
    [ "$covered" -eq 1 ] || echo "$file"
done <<<"$installed")
[ -z "$unlisted" ] || { echo "installed, but not in the README's list:" $unlisted >&2; exit 1; }
for entry in $listed; do
    [ -e "$prefix/$entry" ] || { echo "in the README's list, but not installed: $entry" >&2; exit 1; }
done

# The installed command finds the installed filter (../lib) and its manual
# page is there for man.
diff -u examples/expected/memo.txt <(env -u FW3_FILTER "$prefix/bin/fw3" text examples/memo.fw3)
if command -v man >/dev/null; then
    MANPATH="$prefix/share/man" man -P cat fw3 2>/dev/null | grep -q "^NAME" ||
        { echo "man fw3 does not find the installed page" >&2; exit 1; }
fi
summary "cmake --install puts $(wc -l <<<"$installed") files in place, each in the README's list; man fw3 finds its page"

# With CMake: find_package(fw3filter) and the imported target.
cmake -S examples/host -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
# With pkg-config: the Makefile beside the example.
mkdir -p "$work/with-pkg-config"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/with-pkg-config" -f "$PWD/examples/host/Makefile"

failed=0
for how in with-cmake with-pkg-config; do
    host="$work/$how/print_text"
    if ! diff -u examples/host/expected/memo.txt <("$host" examples/memo.fw3); then
        echo "$how: the memo's text differs from examples/host/expected/memo.txt" >&2
        failed=1
    fi
    for sample in examples/*.fw3; do
        if ! "$host" "$sample" | grep -q '^== .* ==$'; then
            echo "$how: no section printed for $sample" >&2
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && summary "the example host builds both ways and prints the samples"
exit "$failed"
