#!/usr/bin/env bash
# The office formats against their readers: fw3 odt, ods and xlsx of every
# example and of a large composed document (tests/office/composed.py), each
# opened by LibreOffice headless and converted back (the ODT to text, every
# sheet of the ODS and the XLSX to CSV) and compared with fw3's own text and
# CSV; without LibreOffice, the packages' XML parses and openpyxl reads the
# workbooks. LibreOffice runs with a profile of its own in a fresh folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
start=$(date +%s)
need_packages "${FW3_BASE_PACKAGES[@]}" libreoffice-writer-nogui libreoffice-calc-nogui python3-openpyxl
installed=$(( $(date +%s) - start ))
build=${FW3_BUILD_ROOT:-build}/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs)" --target fw3 fw3filter >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FW3_FILTER="$PWD/$build/libfw3filter.so"
# Debian's Python, where python3-openpyxl is installed.
/usr/bin/python3 tests/office/check_office.py --fw3 "$build/tools/fw3/fw3" --work "$work" examples/*.fw3
echo "office phase: ${installed}s to install, $(( $(date +%s) - start ))s in all"
