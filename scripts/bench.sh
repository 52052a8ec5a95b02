#!/usr/bin/env bash
# Runs every benchmark and prints the tables of BENCHMARKS.md:
#   1. the filter (Google Benchmark, bench/filter_bench.cpp): text against
#      its floor, spreadsheets and databases of 10^3 to 10^6 cells;
#   2. fw3 end to end: fw3 text and fw3 json against cat and iconv over the
#      same text, peak memory on a 1 MiB and a 64 MiB document, and batch
#      conversion of many small documents with 1 and with all cores.
# The documents are made by the builder at run time, under build/bench/.
#
# FW3_BENCH_QUICK=1 shrinks everything to a check that the benchmarks build
# and run (CI). FW3_BENCH_TEXT_MIB, FW3_BENCH_MAX_CELLS, FW3_BENCH_SMALL and
# FW3_BENCH_RUNS set the sizes and the number of timed runs (best taken);
# FW3_BENCH_BUILD the build directory; FW3_BENCH_BATCH_DIR where the small
# documents of the batch run are read from and converted to (by default the
# build directory; /dev/shm takes the disk out of the measurement).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" time

quick=${FW3_BENCH_QUICK:-0}
if [ "$quick" = 1 ]; then
    text_mib=${FW3_BENCH_TEXT_MIB:-2}; max_cells=${FW3_BENCH_MAX_CELLS:-10000}
    small=${FW3_BENCH_SMALL:-200}; runs=${FW3_BENCH_RUNS:-1}
    gbench=(--benchmark_min_time=0.01)
else
    text_mib=${FW3_BENCH_TEXT_MIB:-64}; max_cells=${FW3_BENCH_MAX_CELLS:-1000000}
    small=${FW3_BENCH_SMALL:-10000}; runs=${FW3_BENCH_RUNS:-5}
    gbench=(--benchmark_min_time=0.2 --benchmark_repetitions=5)
fi
build=${FW3_BENCH_BUILD:-build/bench}
cores=$(jobs)

# The library hosts load: optimized, without the work accounting of the
# test builds.
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFW3_BUILD_BENCH=ON -DFW3_BUILD_TESTS=OFF \
           -DFW3_COUNT_WORK=OFF &&
       cmake --build "$build" -j "$cores" --target fw3_bench_filter fw3-bench-documents fw3 fw3filter; } \
       >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi

# The filter's benchmarks run on one core (the last), so that the floor and
# the filter are measured where the other runs were: a thread moved from core
# to core mid-run measures the move.
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(( $(nproc) - 1 ))"); fi
echo "== the filter ($(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
FW3_BENCH_TEXT_MIB=$text_mib FW3_BENCH_MAX_CELLS=$max_cells \
    "${pin[@]}" "$build/bench/fw3_bench_filter" --benchmark_color=false "${gbench[@]}" 2>&1 |
    if [ "$quick" = 1 ]; then cat; else sed -n '/^Summary/,$p'; fi

docs="$build/documents"
rm -rf "$docs/small"  # made again: a run with fewer small documents than the last
"$build/bench/fw3-bench-documents" "$docs" --text-mib "$text_mib" --small "$small" >/dev/null
fw3="$build/tools/fw3/fw3"
export FW3_FILTER="$build/libfw3filter.so"

# best SECONDS of $runs runs of a command whose output goes to /dev/null;
# $before, when set, runs untimed before each run.
before=""
best() {
    local b="" t0 t1 s
    for _ in $(seq "$runs"); do
        if [ -n "$before" ]; then $before; fi
        t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
        s=$(( t1 - t0 ))
        if [ -z "$b" ] || [ "$s" -lt "$b" ]; then b=$s; fi
    done
    awk -v ns="$b" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
mb() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? bytes / 1e6 / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

raw="$docs/text.raw"
text_bytes=$(stat -c %s "$raw")
doc_bytes=$(stat -c %s "$docs/text.fw3")
t_cat=$(best cat "$raw")
t_iconv=$(best iconv -f CP437 -t UTF-8 "$raw")
t_text=$(best "$fw3" text "$docs/text.fw3")
t_json=$(best "$fw3" json "$docs/text.fw3")
echo
echo "== fw3 end to end: $((text_bytes / 1000000)) MB of text ($((doc_bytes / 1000000)) MB document), best of $runs"
echo "| command | seconds | MB/s of text | x iconv |"
echo "|---|---|---|---|"
for row in "cat text.raw:$t_cat" "iconv -f CP437 -t UTF-8 text.raw:$t_iconv" "fw3 text text.fw3:$t_text" \
           "fw3 json text.fw3:$t_json"; do
    name=${row%:*}; t=${row##*:}
    echo "| $name | $t | $(mb "$text_bytes" "$t") | $(ratio "$t" "$t_iconv") |"
done
goal=$(awk -v a="$t_text" -v b="$t_iconv" 'BEGIN { print ((a <= 2 * b) ? "met" : "MISSED") }')
echo "fw3 text / iconv = $(ratio "$t_text" "$t_iconv") (goal <= 2): $goal"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
m_small=$(peak "$fw3" text "$docs/text-1m.fw3")
m_large=$(peak "$fw3" text "$docs/text.fw3")
j_small=$(peak "$fw3" json "$docs/text-1m.fw3")
j_large=$(peak "$fw3" json "$docs/text.fw3")
echo
echo "== peak memory (maximum resident set, KiB)"
echo "| command | 1 MiB document | ${text_mib} MiB document |"
echo "|---|---|---|"
echo "| fw3 text | $m_small | $m_large |"
echo "| fw3 json | $j_small | $j_large |"
flat=$(awk -v a="$m_small" -v b="$m_large" -v c="$j_small" -v d="$j_large" \
       'BEGIN { x = b - a; y = d - c; if (x < 0) x = -x; if (y < 0) y = -y; print ((x <= 4096 && y <= 4096) ? "met" : "MISSED") }')
echo "flat within 4 MiB: $flat"

batch_dir=${FW3_BENCH_BATCH_DIR:-$build}/fw3-bench-batch
rm -rf "$batch_dir"
mkdir -p "$batch_dir"
batch_dir=$(cd "$batch_dir" && pwd)
cp -r "$docs/small" "$batch_dir/in"
out="$batch_dir/out"
# The same documents dealt out to $cores folders (hard links), for the
# ceilings: $cores separate fw3 processes, one folder each, into one output
# folder (what the file system allows for one folder) and into an output
# folder each (what the machine allows: they share nothing else).
mkdir -p "$batch_dir/parts"
(cd "$batch_dir/in" && ls) >"$batch_dir/list"
(cd "$batch_dir" && split -n "r/$cores" -d -a 3 list parts/list.)
for list in "$batch_dir"/parts/list.*; do
    part="$batch_dir/parts/${list##*.}"
    mkdir -p "$part"
    (cd "$batch_dir/in" && xargs cp -l -t "$part" <"$list")
done
rm -f "$batch_dir"/parts/list.* "$batch_dir/list"
clean() { rm -rf "$out" "$batch_dir"/out-*; sync; }
# One process a folder of parts/, all at once: into $out ("one") or each
# into an output folder of its own ("each").
separate() {
    local part target
    for part in "$batch_dir"/parts/*; do
        target=$out
        if [ "$1" = each ]; then target="$batch_dir/out-${part##*/}"; fi
        "$fw3" convert -q -j 1 --to text -o "$target" "$part" &
    done
    wait
}
before=clean
t_one=$(best "$fw3" convert -q -j 1 --to text -o "$out" "$batch_dir/in")
t_all=$(best "$fw3" convert -q -j "$cores" --to text -o "$out" "$batch_dir/in")
t_one_folder=$(best separate one)
t_sep=$(best separate each)
before=""
speedup=$(ratio "$t_one" "$t_all")
eff=$(awk -v s="$speedup" -v n="$cores" 'BEGIN { printf "%.2f", s / n }')
of_linear() { awk -v a="$t_one" -v b="$1" -v n="$cores" 'BEGIN { printf "%.2f", (b > 0 ? a / b / n : 0) }'; }
eff_folder=$(of_linear "$t_one_folder")
eff_sep=$(of_linear "$t_sep")
of_folder=$(awk -v a="$t_one_folder" -v b="$t_all" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
of_ceiling=$(awk -v a="$t_sep" -v b="$t_all" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo
echo "== batch: fw3 convert --to text of $small small documents in $(df -T "$batch_dir" | awk 'NR == 2 { print $2 }'), best of $runs"
echo "| run | seconds | documents/s | of linear |"
echo "|---|---|---|---|"
per_s() { awk -v n="$small" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }
echo "| fw3 convert -j 1 | $t_one | $(per_s "$t_one") | 1.00 |"
echo "| fw3 convert -j $cores | $t_all | $(per_s "$t_all") | $eff |"
echo "| $cores separate fw3 convert -j 1, into one folder | $t_one_folder | $(per_s "$t_one_folder") | $eff_folder |"
echo "| $cores separate fw3 convert -j 1, into a folder each | $t_sep | $(per_s "$t_sep") | $eff_sep |"
echo "speedup $speedup on $cores cores = $eff of linear (goal >= 0.7): $(awk -v e="$eff" 'BEGIN { print ((e >= 0.7) ? "met" : "MISSED") }');" \
     "-j $cores reaches $of_folder of separate processes into one folder, $of_ceiling of separate processes and folders"
rm -rf "$batch_dir"

# ---- The office formats: fw3 ods and fw3 xlsx against fw3 csv ----
# One spreadsheet document of $max_cells cells (FW3_BENCH_SHEET_CELLS) in rows
# of 10, split into frames of 10 000 rows, written by fw3 csv (every table
# section, one file each), fw3 ods and fw3 xlsx: the three interleaved, run
# after run, and the median of $runs taken; then each one's peak memory.
sheet_cells=${FW3_BENCH_SHEET_CELLS:-$max_cells}
if "$fw3" ods --help | grep -q "not built into this fw3" || "$fw3" xlsx --help | grep -q "not built into this fw3"; then
    echo
    echo "== office formats: left out (this fw3 is built without them)"
else
    "$build/bench/fw3-bench-documents" "$docs" --sheet-cells "$sheet_cells" >/dev/null
    sheet="$docs/sheet.fw3"
    office_out="$build/office-out"
    rm -rf "$office_out"
    mkdir -p "$office_out"
    office_csv() { "$fw3" csv "$sheet" -o "$office_out/csv/"; }
    office_ods() { "$fw3" ods "$sheet" -o "$office_out/sheet.ods"; }
    office_xlsx() { "$fw3" xlsx "$sheet" -o "$office_out/sheet.xlsx"; }
    declare -A office_times=()
    for _ in $(seq "$runs"); do
        for f in csv ods xlsx; do
            rm -rf "$office_out/csv" "$office_out/sheet.ods" "$office_out/sheet.xlsx"
            t0=$(date +%s%N); "office_$f"; t1=$(date +%s%N)
            office_times[$f]="${office_times[$f]:-} $(( t1 - t0 ))"
        done
    done
    median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e9 }'; }
    t_csv=$(echo "${office_times[csv]}" | median)
    t_ods=$(echo "${office_times[ods]}" | median)
    t_xlsx=$(echo "${office_times[xlsx]}" | median)
    m_csv=$( (rm -rf "$office_out/csv"; /usr/bin/time -f %M "$fw3" csv "$sheet" -o "$office_out/csv/") 2>&1 | tail -1)
    m_ods=$(rm -f "$office_out/sheet.ods"; /usr/bin/time -f %M "$fw3" ods "$sheet" -o "$office_out/sheet.ods" 2>&1 | tail -1)
    m_xlsx=$(rm -f "$office_out/sheet.xlsx"; /usr/bin/time -f %M "$fw3" xlsx "$sheet" -o "$office_out/sheet.xlsx" 2>&1 | tail -1)
    echo
    echo "== office formats: a spreadsheet of $sheet_cells cells ($(( $(stat -c %s "$sheet") / 1000000 )) MB document), median of $runs interleaved runs"
    echo "| command | seconds | x fw3 csv | peak memory (KiB) | output (KB) |"
    echo "|---|---|---|---|---|"
    echo "| fw3 csv -o DIR/ | $t_csv | 1.00 | $m_csv | $(( $(du -sb "$office_out/csv" | cut -f1) / 1000 )) |"
    echo "| fw3 ods | $t_ods | $(ratio "$t_ods" "$t_csv") | $m_ods | $(( $(stat -c %s "$office_out/sheet.ods") / 1000 )) |"
    echo "| fw3 xlsx | $t_xlsx | $(ratio "$t_xlsx" "$t_csv") | $m_xlsx | $(( $(stat -c %s "$office_out/sheet.xlsx") / 1000 )) |"
    for f in ods xlsx; do
        t_f=$t_ods; [ "$f" = xlsx ] && t_f=$t_xlsx
        echo "fw3 $f / fw3 csv = $(ratio "$t_f" "$t_csv") (goal <= 3): $(awk -v a="$t_f" -v b="$t_csv" 'BEGIN { print ((a <= 3 * b) ? "met" : "MISSED") }')"
    done
    rm -rf "$office_out"
fi
