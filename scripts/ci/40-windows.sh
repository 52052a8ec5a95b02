#!/usr/bin/env bash
# Windows: the filter as a 32-bit DLL and the fw3 command as fw3.exe,
# cross-built with mingw-w64 from the same sources. Every test program (the
# unit tests, the DLL's own checks and the end-to-end tests, which load
# fw3filter.dll) runs under wine; so do the command's tests, run from a
# build for this machine against fw3.exe (cli_wine_test), and the examples
# of the README, byte for byte the same as the Linux build's.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
# wine32 is an i386 package: the architecture is added once (this and wine
# are what the test command needs root for).
need_architecture i386
need_packages g++-mingw-w64-i686 googletest wine wine32:i386 libcli11-dev nlohmann-json3-dev unzip

build=${FW3_BUILD_ROOT:-build}/windows
mkdir -p "$build"
# One run at a time in this build tree: its wine prefix and server are the
# run's own while it lasts (a second run waits here).
exec 8>"$build/.phase.lock"
flock 8
export WINEPREFIX="$PWD/$build/wine"
cmake/wine-run.sh --up
trap 'cmake/wine-run.sh --down' EXIT

# The toolchain counts when the build is first configured; given again,
# CMake only says it was not used.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(--toolchain cmake/toolchain-mingw-i686.cmake)
# The command is built too (a tree configured when it was not keeps that in
# its cache unless told).
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW3_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(jobs)"

# The export table as the toolchain's own reader sees it: exactly the 20
# routines, under their plain names (the test program windows_dll_test
# reads it again with its own parser, and checks the entry point and the
# memory services).
expected="VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionData VwLocalDown
VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen VwStreamRead
VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
exported=$(i686-w64-mingw32-objdump -p "$build/fw3filter.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' |
    # binutils 2.44 (Debian 13) writes "+base[   1]  0000 Name", 2.40 (Debian 12) "Name".
    sed -E 's/^\+base\[ *[0-9]+\] +[0-9a-f]+ +//' | sort)
if [ "$exported" != "$(echo $expected | tr ' ' '\n' | sort)" ]; then
    echo "fw3filter.dll exports:" >&2
    echo "$exported" >&2
    exit 1
fi
summary "fw3filter.dll exports the 20 routines"

# No thread-local object with a destructor in anything built here: at a
# thread's end the mingw-w64 runtime frees the emulated thread-local storage
# before it runs such destructors, so each would read, free and write memory
# that another thread may hold by then (a chance fault of `convert -j`).
# The runtime's __cxa_thread_atexit is linked in only for such an object.
with_dtors=$(for f in "$build"/fw3.exe "$build"/fw3filter.dll "$build"/tests/*.exe "$build"/stubs/*.dll; do
    i686-w64-mingw32-nm "$f" 2>/dev/null | grep -Eq ' T _*__cxa_thread_atexit$' && echo "${f#"$build"/}"
done || true)
if [ -n "$with_dtors" ]; then
    echo "thread-local objects with a destructor in:" $with_dtors >&2
    exit 1
fi
summary "no thread-local object with a destructor"

# A program that hangs under wine fails after five minutes instead of
# holding the run for CTest's default of 25.
run_ctest "$build" --timeout 300

# A Windows host: the installed package (fw3filter.dll, its import library,
# the header and the CMake package) and the plain-C example host built
# against it, run under wine on the memo; its text is the same as on Linux.
work=$(mktemp -d)
trap 'cmake/wine-run.sh --down; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The toolchain confines package searches to the mingw root: the package is
# named by its directory.
cmake -S examples/host -B "$work/host" --toolchain "$PWD/cmake/toolchain-mingw-i686.cmake" \
    -Dfw3filter_DIR="$work/prefix/lib/cmake/fw3filter" >/dev/null
cmake --build "$work/host" >/dev/null
cp "$work/prefix/bin/fw3filter.dll" "$work/host/"
diff -u examples/host/expected/memo.txt <(cmake/wine-run.sh "$work/host/print_text.exe" examples/memo.fw3)
summary "the example host runs under wine against the installed DLL"

# The folder a Windows user unzips: fw3.exe runs from it on its own, with
# the DLL beside it and nothing of the build (no FW3_FILTER), on the sample
# documents that come with it.
cmake --build "$build" --target fw3-windows-zip >/dev/null
zip=$(ls "$build"/fw3-*-windows-x86.zip)
unzip -q "$zip" -d "$work/unzipped"
folder=$(ls -d "$work"/unzipped/fw3-*)
for f in fw3.exe fw3filter.dll README.md docs/office-formats.md examples/memo.fw3; do
    [ -f "$folder/$f" ] || { echo "$(basename "$zip") lacks $f" >&2; exit 1; }
done
root=$PWD
(cd "$folder" && env -u FW3_FILTER "$root/cmake/wine-run.sh" --exec fw3.exe text 'examples\memo.fw3') >"$work/unzipped.txt"
cmp examples/expected/memo.txt "$work/unzipped.txt"
summary "$(basename "$zip"): fw3.exe runs from the unzipped folder"

# fw3.exe: the command's tests, from a build for this machine whose
# cli_wine_test runs them against the Windows build's fw3.exe (the same
# sources as cli_test; what only POSIX systems have is skipped, with the
# reason in the summary).
linux=${FW3_BUILD_ROOT:-build}/windows-cli
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW3_WINDOWS_BUILD="$PWD/$build" >/dev/null
cmake --build "$linux" -j "$(jobs)" --target cli_wine_test fw3 fw3filter
run_ctest "$linux" -L wine --timeout 300

# The examples of the README, run as a user runs them, under wine and on
# Linux: the same bytes, line ends included. Each is a line of the README
# that runs fw3 on a document of examples/ (its comment taken off, and a
# pipe into another program: the whole output is compared); `cat DOC |`
# before it gives the document on standard input. Outputs go to standard
# output or to files of a folder of the run's own (-o), compared file by
# file. Left out: the office formats and serve, which the Windows build
# does not have, and trees not in the repository.
fw3_linux="$root/$linux/tools/fw3/fw3"
export FW3_FILTER
FW3_FILTER=$(find "$root/$linux" -name libfw3filter.so -type f | head -n 1)
readme_examples() {
    grep -E '^(cat [^ ]*examples/[^ ]* \| fw3 |fw3 [a-z]+ .*examples/)' README.md | sed 's/ *#.*$//' |
        grep -vE '(^|\| )fw3 (odt|ods|xlsx|serve|convert) ' | sed "s|examples/|$root/examples/|g"
}
compared=0
while IFS= read -r line; do
    input=/dev/null
    command=$line
    if [[ $command == cat\ * ]]; then
        input=${command#cat }
        input=${input%% |*}
        command=${command#*| }
    fi
    command=${command%% |*}
    read -ra args <<<"${command#fw3 }"
    for side in linux windows; do
        mkdir -p "$work/$side"
        program=("$fw3_linux")
        [ "$side" = windows ] && program=("$root/cmake/wine-run.sh" --exec "$root/$build/fw3.exe")
        status=0
        (cd "$work/$side" && "${program[@]}" "${args[@]}" <"$input" >stdout 2>stderr) || status=$?
        echo "exit $status" >>"$work/$side/stderr"
    done
    # A salvaging run of the damaged sample ends with 3, as it should.
    ok='exit 0'
    [[ $line == *--salvage* ]] && ok='exit 3'
    if ! diff -r "$work/linux" "$work/windows" >"$work/diff" || ! grep -qx "$ok" "$work/linux/stderr"; then
        echo "fw3.exe under wine and fw3 on Linux differ, or fail, for: $line" >&2
        head -40 "$work/diff" "$work/linux/stderr" "$work/windows/stderr" >&2
        exit 1
    fi
    rm -rf "$work/linux" "$work/windows"
    compared=$((compared + 1))
done < <(readme_examples)
[ "$compared" -ge 12 ] || { echo "only $compared examples found in the README" >&2; exit 1; }
summary "$compared examples of the README: the same bytes from fw3.exe under wine as on Linux"

# On a console fw3.exe writes UTF-8: wine draws the console of a program
# whose output is a terminal on that terminal (with control sequences of
# its own, and CR LF), from the characters the program's console page
# gives its bytes; a program that leaves the page as it is shows "4┬╜%".
LC_ALL=C.UTF-8 script -qec "cmake/wine-run.sh --exec $build/fw3.exe text examples/memo.fw3" /dev/null \
    >"$work/console.out" 2>&1
if ! grep -q '4½% - see line 12' "$work/console.out"; then
    echo "fw3.exe does not write UTF-8 to the console:" >&2
    grep -a 'Costs' "$work/console.out" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' >&2
    exit 1
fi
summary "fw3.exe writes UTF-8 to the console"

# What fw3.exe does not have says so in one line, with its exit status.
for command in "xlsx examples/budget.fw3 -o $work/budget.xlsx:1:not part of fw3 for Windows" \
    "serve examples:2:serve is not part of this build"; do
    IFS=: read -r run expected words <<<"$command"
    status=0
    # shellcheck disable=SC2086
    cmake/wine-run.sh --exec "$build/fw3.exe" $run >"$work/missing.out" 2>"$work/missing.err" || status=$?
    if [ "$status" != "$expected" ] || [ "$(wc -l <"$work/missing.err")" != 1 ] ||
        ! grep -q "$words" "$work/missing.err" || [ -s "$work/missing.out" ] || [ -e "$work/budget.xlsx" ]; then
        echo "fw3.exe $run: exit $status (not $expected), or not one line saying \"$words\":" >&2
        cat "$work/missing.err" >&2
        exit 1
    fi
done
summary "fw3.exe says in one line that it has neither the office formats nor serve"

