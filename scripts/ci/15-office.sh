#!/usr/bin/env bash
# The office formats against their readers: fw3 odt, ods and xlsx of every
# example and of a large composed document (tests/office/composed.py), each
# opened by LibreOffice headless and converted back (the ODT to text, every
# sheet of the ODS and the XLSX to CSV) and compared with fw3's own text and
# CSV, and checked for what Writer and Calc show (tables as wide as written,
# cells' alignment, no ### in a print, rows tall enough); without LibreOffice, the packages' XML parses and openpyxl reads the
# workbooks. LibreOffice runs with a profile of its own in a fresh folder.
# Then the office writers under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" libreoffice-writer-nogui libreoffice-calc-nogui python3-openpyxl poppler-utils valgrind
build=${FW3_BUILD_ROOT:-build}/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" --target fw3 fw3filter >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FW3_FILTER="$PWD/$build/libfw3filter.so"
# Debian's Python, where python3-openpyxl is installed.
if ! result=$(/usr/bin/python3 tests/office/check_office.py --fw3 "$build/tools/fw3/fw3" --work "$work" \
                  examples/*.fw3); then
    echo "$result"
    exit 1
fi
summary "${result##*$'\n'}"

# The office writers under valgrind's memcheck, as 70-valgrind runs the
# others: no invalid access, no use of undefined values, no leak.
memcheck=(valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes
          --suppressions=tests/office/memcheck.supp)
runs=0
for doc in examples/outline.fw3 examples/budget.fw3; do
    for format in odt ods xlsx; do
        if ! "${memcheck[@]}" "$build/tools/fw3/fw3" "$format" "$doc" -o "$work/memcheck.$format" 2>"$work/memcheck.log"; then
            cat "$work/memcheck.log"
            echo "memcheck: fw3 $format $doc" >&2
            exit 1
        fi
        runs=$((runs + 1))
    done
done
summary "memcheck clean: $runs runs"
