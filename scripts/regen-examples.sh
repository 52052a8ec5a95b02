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
