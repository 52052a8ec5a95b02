#!/usr/bin/env bash
# Rebuilds the sample documents in examples/ from their JSON descriptions and
# writes what fw3 makes of each into examples/expected/, which the tests
# compare byte for byte. Review the changes with `git diff examples/` before
# committing them.
#
#   bash scripts/regen-examples.sh            # builds fw3 in build/release
#   FW3_BUILD_DIR=build-x bash scripts/regen-examples.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}"
build=${FW3_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fw3 -j "$(jobs)" >/dev/null
fw3="$build/tools/fw3/fw3"

expected=examples/expected
mkdir -p "$expected"
rm -f "$expected"/*
for description in examples/*.json; do
    stem=$(basename "$description" .json)
    doc="examples/$stem.fw3"
    "$fw3" build "$description" -o "$doc"
    for format in text html json trace info md; do
        case $format in
            text) ext=txt ;;
            *) ext=$format ;;
        esac
        "$fw3" "$format" "$doc" -o "$expected/$stem.$ext"
    done
    # One CSV file per table section (stem.N.csv, N the section's index).
    if grep -qE '^ +[0-9]+  (spreadsheet|database) ' "$expected/$stem.info"; then
        "$fw3" csv "$doc" -o "$expected/"
    fi
    echo "$doc: $(stat -c %s "$doc") bytes; $(ls "$expected" | grep -c "^$stem\.") expected outputs"
done

# The small archive the README's examples of trees and code pages use, and a
# damaged copy for its example of --salvage (the outline cut at 56/64 of its
# length, inside its fourth section).
"$fw3" build -e 850 examples/archive/letters/old-letter.json -o examples/archive/letters/old-letter.fw3
"$fw3" build examples/archive/reports/minutes.json -o examples/archive/reports/minutes.fw3
size=$(stat -c %s examples/outline.fw3)
head -c $((size * 56 / 64)) examples/outline.fw3 >examples/damaged/outline-cut.fw3
