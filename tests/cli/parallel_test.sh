#!/usr/bin/env bash
# The recipe of docs/many-machines.md on this machine: GNU parallel hands
# out the list of a tree's documents in parts to fw3 convert --files-from
# on its workers, ":" (this machine, no SSH) standing in for the hosts; the
# outputs are those of one run over the tree, byte for byte.
#   parallel_test.sh FW3 EXAMPLES_DIR
set -euo pipefail
fw3=$1 examples=$2
source "$(dirname "$0")/skip.sh"
require_command parallel parallel Parallel.SplitRunGivesTheWholeRun
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/archive
# Twelve documents in four folders, one name with a space and one in
# capitals; and a file that is not a document.
for dir in . 2019 2019/letters "2020 tax"; do
    mkdir -p "$tree/$dir"
    for doc in memo outline addresses; do cp "$examples/$doc.fw3" "$tree/$dir/$doc.fw3"; done
done
mv "$tree/2019/memo.fw3" "$tree/2019/MEMO.FW3"
mv "$tree/2020 tax/outline.fw3" "$tree/2020 tax/tax outline.fw3"
cp "$examples/budget.fw3" "$tree/2019/letters/budget.fw3"
echo "not a document" >"$tree/notes.txt"

for format in html csv; do
    "$fw3" convert --to "$format" -q -o "$work/whole-$format" "$tree"
    # The recipe, with parts of 3 documents and 3 workers on this machine.
    (cd "$tree" && find . -type f -iname '*.fw3' -print0 |
        parallel --will-cite -0 --pipe --recend '\0' -N 3 -S 3/: --workdir "$PWD" --joblog "$work/jobs-$format" \
            "$fw3" convert --to "$format" -q -o "$work/split-$format" --files-from - -0)
    jobs=$(($(wc -l <"$work/jobs-$format") - 1))
    if [ "$jobs" -lt 4 ]; then
        echo "parallel ran $jobs jobs, not the 5 parts of 13 documents" >&2
        exit 1
    fi
    if ! diff -r "$work/whole-$format" "$work/split-$format"; then
        echo "--to $format: the split run's outputs differ from the whole run's" >&2
        exit 1
    fi
    count=$(find "$work/split-$format" -type f | wc -l)
    echo "--to $format: $jobs parts, $count outputs, the same as one run over the tree"
done
