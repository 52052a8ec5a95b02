#!/usr/bin/env bash
# The tests and the fw3 command under valgrind's memcheck: no invalid access,
# no use of undefined values, no leak (the filter releases exactly what it
# acquired). Uses the normal build of 10-build-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages valgrind
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(jobs)"

memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes)
logs=build/release/valgrind
rm -rf "$logs"
mkdir -p "$logs"

# Every test program; a test failure is 10-build-test's to report, here only
# memcheck's own exit status counts.
failed=0
for program in build/release/tests/unit_*_test build/release/tests/e2e_*_test; do
    [ -x "$program" ] || continue
    echo "$program"
done | xargs -P "$(jobs)" -I{} sh -c \
    '"$@" {} --gtest_brief=1 >"'"$logs"'/$(basename {}).log" 2>&1; s=$?; [ $s -ne 99 ] || { echo "memcheck: {}"; exit 1; }' \
    sh "${memcheck[@]}" || failed=1

# The command, on every example, through the shared library.
fw3=build/release/tools/fw3/fw3
for doc in examples/*.fw3; do
    for format in text json; do
        if ! "${memcheck[@]}" "$fw3" "$format" "$doc" >"$logs/fw3-$format-$(basename "$doc").out" 2>"$logs/fw3-$format-$(basename "$doc").log"; then
            echo "memcheck: fw3 $format $doc"
            cat "$logs/fw3-$format-$(basename "$doc").log"
            failed=1
        fi
    done
done

if [ "$failed" -ne 0 ]; then
    for f in "$logs"/*.log; do grep -l "==[0-9]*==" "$f" >/dev/null 2>&1 && { echo "== $f"; head -60 "$f"; }; done
    exit 1
fi
summary "memcheck clean: $(ls "$logs"/*.log | wc -l) runs"
