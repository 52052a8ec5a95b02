#!/usr/bin/env bash
# Runs every benchmark and prints the tables of BENCHMARKS.md:
#   1. the filter (Google Benchmark, bench/filter_bench.cpp): text against
#      its floor, spreadsheets and databases of 10^3 to 10^6 cells;
#   2. fw3 end to end, every output format: on word text against iconv (and
#      fw3 text), on a spreadsheet and a database against fw3 info on them;
#      all commands of one table interleaved, medians of the repetitions;
#   3. peak memory of every format, 1 MiB to 64 MiB of text and 10^4 to
#      10^6 cells;
#   4. batch conversion of many small documents with 1 and with all cores,
#      against the machine's own ceiling (as many separate single-job
#      processes, each into its own folder);
#   5. with FW3_BENCH_CALLGRIND=1, instruction counts of every format.
#   6. the office formats: fw3 ods and fw3 xlsx against fw3 csv on the
#      spreadsheet, with their peak memory.
# The documents are made by the builder at run time, under build/bench/.
#
# FW3_BENCH_QUICK=1 shrinks everything to a check that the benchmarks build
# and run (CI): its figures are information, goals are judged by the full
# run. FW3_BENCH_TEXT_MIB, FW3_BENCH_MAX_CELLS, FW3_BENCH_SMALL and
# FW3_BENCH_RUNS set the sizes and the number of repetitions (medians
# taken); FW3_BENCH_BUILD the build directory; FW3_BENCH_BATCH_DIR where the
# small documents of the batch run are read from and converted to (by
# default the build directory; /dev/shm takes the disk out of the
# measurement).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}" time

quick=${FW3_BENCH_QUICK:-0}
if [ "$quick" = 1 ]; then
    text_mib=${FW3_BENCH_TEXT_MIB:-2}; max_cells=${FW3_BENCH_MAX_CELLS:-10000}
    small=${FW3_BENCH_SMALL:-200}; runs=${FW3_BENCH_RUNS:-3}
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
FW3_BENCH_QUICK=$quick FW3_BENCH_TEXT_MIB=$text_mib FW3_BENCH_MAX_CELLS=$max_cells \
    "${pin[@]}" "$build/bench/fw3_bench_filter" --benchmark_color=false "${gbench[@]}" 2>&1 |
    if [ "$quick" = 1 ]; then cat; else sed -n '/^Summary/,$p'; fi

docs="$build/documents"
rm -rf "$docs/small"  # made again: a run with fewer small documents than the last
"$build/bench/fw3-bench-documents" "$docs" --text-mib "$text_mib" --small "$small" --cells "$max_cells" >/dev/null
fw3="$build/tools/fw3/fw3"
export FW3_FILTER="$build/libfw3filter.so"

# ---- Helpers ----
# The figures of a command are medians of $runs repetitions; each
# repetition runs every command of a set once, one after the other, so that
# a command and its reference meet the same load from elsewhere.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
mb() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%.0f", (ns > 0 ? bytes / 1e6 / (ns / 1e9) : 0) }'; }
# "≤ 1.5: met" in the full bench; in the quick one the goal only, as information.
judge() {  # value op goal
    if [ "$quick" = 1 ]; then echo "goal $2 $3"; return; fi
    awk -v v="$1" -v op="$2" -v g="$3" \
        'BEGIN { ok = (op == "≤") ? (v <= g) : (v >= g); printf "goal %s %s: %s", op, g, (ok ? "met" : "missed") }'
}

declare -A times  # name -> nanoseconds, one per repetition
set_names=()
# run_set NAME...: $runs interleaved repetitions of the commands (functions
# named cmd_NAME, output to /dev/null); before_NAME, when defined, runs
# untimed before each run.
run_set() {
    local r name t0 t1
    for name in "$@"; do times[$name]=""; done
    for r in $(seq "$runs"); do
        for name in "$@"; do
            if declare -F "before_$name" >/dev/null; then "before_$name"; fi
            t0=$(date +%s%N)
            "cmd_$name" >/dev/null
            t1=$(date +%s%N)
            times[$name]+="$(( t1 - t0 )) "
        done
    done
}
med() { echo "${times[$1]}" | tr ' ' '\n' | grep . | median; }

# The single-document runs on one core (the last; the filter's benchmarks
# ran there too): a process moved from core to core mid-run measures the
# move.
core=$(( $(nproc) - 1 ))
pin_shell() { if command -v taskset >/dev/null; then taskset -pc "$1" $$ >/dev/null; fi; }
all_cores=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //')

# ---- Word text and tables, every format ----
raw="$docs/text.raw"
text_bytes=$(stat -c %s "$raw")
doc_bytes=$(stat -c %s "$docs/text.fw3")
sheet_bytes=$(stat -c %s "$docs/sheet.fw3")
records_bytes=$(stat -c %s "$docs/records.fw3")
csv_dir="$build/bench-csv"
formats=(text html csv json trace info)

cmd_cat() { cat "$raw"; }
cmd_iconv() { iconv -f CP437 -t UTF-8 "$raw"; }
for doc in text sheet records; do
    for f in "${formats[@]}"; do
        if [ "$f" = csv ]; then
            [ "$doc" = text ] && continue  # a document without tables has no CSV
            # Every table section, one file each (a CSV holds one table).
            eval "cmd_${doc}_csv() { \"\$fw3\" csv \"\$docs/$doc.fw3\" -o \"\$csv_dir/\"; }"
            eval "before_${doc}_csv() { rm -rf \"\$csv_dir\"; }"
        else
            eval "cmd_${doc}_$f() { \"\$fw3\" $f \"\$docs/$doc.fw3\"; }"
        fi
    done
done
names=(cat iconv)
for doc in text sheet records; do
    for f in "${formats[@]}"; do
        [ "$doc/$f" = text/csv ] || names+=("${doc}_$f")
    done
done
pin_shell "$core"
run_set "${names[@]}"
pin_shell "$all_cores"
rm -rf "$csv_dir"

echo
echo "== fw3 end to end on word text: $((text_bytes / 1000000)) MB of text ($((doc_bytes / 1000000)) MB document);" \
     "medians of $runs interleaved runs on core $core"
echo "| command | seconds | MB/s of text | ratio | goal |"
echo "|---|---|---|---|---|"
t_iconv=$(med iconv); t_text=$(med text_text)
row() {  # label time reference-label reference-time [op goal]
    local r g=""
    r=$(ratio "$2" "$4")
    if [ -n "${5:-}" ]; then g=$(judge "$r" "$5" "$6"); fi
    echo "| $1 | $(seconds "$2") | $(mb "$text_bytes" "$2") | $r × $3 | $g |"
}
row "cat text.raw" "$(med cat)" iconv "$t_iconv"
row "iconv -f CP437 -t UTF-8 text.raw" "$t_iconv" iconv "$t_iconv"
row "fw3 text text.fw3" "$t_text" iconv "$t_iconv" "≤" 1.8
row "fw3 html text.fw3" "$(med text_html)" "fw3 text" "$t_text" "≤" 1.25
row "fw3 json text.fw3" "$(med text_json)" "fw3 text" "$t_text" "≤" 1.5
row "fw3 trace text.fw3" "$(med text_trace)" "fw3 text" "$t_text" "≤" 5
row "fw3 info text.fw3" "$(med text_info)" "fw3 text" "$t_text"

echo
echo "== tables: a spreadsheet of $max_cells cells in rows of 10 ($((sheet_bytes / 1000000)) MB)," \
     "a database of $((max_cells / 10)) records of 10 fields ($((records_bytes / 1000000)) MB); the same runs"
echo "| command | spreadsheet seconds | × fw3 info | database seconds | × fw3 info | goal |"
echo "|---|---|---|---|---|---|"
t_sheet_info=$(med sheet_info); t_records_info=$(med records_info)
for f in "${formats[@]}"; do
    ts=$(med "sheet_$f"); tr=$(med "records_$f")
    rs=$(ratio "$ts" "$t_sheet_info"); rr=$(ratio "$tr" "$t_records_info")
    g=""
    case $f in
        text | html | csv | json)
            worst=$(awk -v a="$rs" -v b="$rr" 'BEGIN { print (a > b ? a : b) }')
            g=$(judge "$worst" "≤" 1.5) ;;
    esac
    label="fw3 $f"
    [ "$f" = csv ] && label="fw3 csv -o DIR/"
    echo "| $label | $(seconds "$ts") | $rs | $(seconds "$tr") | $rr | $g |"
done
per_byte() { awk -v t="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? t / b : 0) }'; }
pb_text=$(per_byte "$(med text_info)" "$doc_bytes")
pb_sheet=$(per_byte "$t_sheet_info" "$sheet_bytes")
pb_records=$(per_byte "$t_records_info" "$records_bytes")
r_sheet=$(ratio "$pb_sheet" "$pb_text"); r_records=$(ratio "$pb_records" "$pb_text")
echo "fw3 info per byte: word text $pb_text ns, spreadsheet $pb_sheet ns ($r_sheet × word text;" \
     "$(judge "$r_sheet" "≤" 1.5)), database $pb_records ns ($r_records × word text)"

# ---- Peak memory ----
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo
echo "== peak memory (maximum resident set, KiB)"
peak_docs=(text-1m text sheet-small sheet records-small records)
echo "| command | 1 MiB text | ${text_mib} MiB text | $((max_cells / 100)) cells | $max_cells cells | $((max_cells / 1000)) records | $((max_cells / 10)) records | goal |"
echo "|---|---|---|---|---|---|---|---|"
for f in "${formats[@]}"; do
    line="| fw3 $f"
    lo=""; hi=0; small_kib=""; spread=0
    for d in "${peak_docs[@]}"; do
        if [ "$f" = csv ] && [ "${d%%-*}" = text ]; then line+=" | -"; continue; fi
        if [ "$f" = csv ]; then
            rm -rf "$csv_dir"
            k=$(peak "$fw3" csv "$docs/$d.fw3" -o "$csv_dir/")
        else
            k=$(peak "$fw3" "$f" "$docs/$d.fw3")
        fi
        line+=" | $k"
        [ "$k" -gt "$hi" ] && hi=$k
        if [ -z "$lo" ] || [ "$k" -lt "$lo" ]; then lo=$k; fi
    done
    spread=$(( hi - lo ))
    if [ "$quick" = 1 ]; then
        g="goal ≤ 8192 and flat (largest $hi, spread $spread)"
    else
        g=$(awk -v h="$hi" -v s="$spread" 'BEGIN { printf "≤ 8192 and flat (spread %d): %s", s, (h <= 8192 && s <= 1024 ? "met" : "missed") }')
    fi
    echo "$line | $g |"
done
rm -rf "$csv_dir"

# ---- Batch ----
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
cmd_one() { "$fw3" convert -q -j 1 --to text -o "$out" "$batch_dir/in"; }
cmd_all() { "$fw3" convert -q -j "$cores" --to text -o "$out" "$batch_dir/in"; }
cmd_sep_one() { separate one; }
cmd_sep_each() { separate each; }
for n in one all sep_one sep_each; do eval "before_$n() { clean; }"; done
run_set one all sep_one sep_each
t_one=$(med one); t_all=$(med all); t_one_folder=$(med sep_one); t_sep=$(med sep_each)
echo
echo "== batch: fw3 convert --to text of $small small documents in" \
     "$(df -T "$batch_dir" | awk 'NR == 2 { print $2 }'), medians of $runs interleaved runs"
echo "| run | seconds | documents/s | of linear |"
echo "|---|---|---|---|"
per_s() { awk -v n="$small" -v ns="$1" 'BEGIN { printf "%.0f", (ns > 0 ? n / (ns / 1e9) : 0) }'; }
of_linear() { awk -v a="$t_one" -v b="$1" -v n="$cores" 'BEGIN { printf "%.2f", (b > 0 ? a / b / n : 0) }'; }
echo "| fw3 convert -j 1 | $(seconds "$t_one") | $(per_s "$t_one") | 1.00 |"
echo "| fw3 convert -j $cores | $(seconds "$t_all") | $(per_s "$t_all") | $(of_linear "$t_all") |"
echo "| $cores separate fw3 convert -j 1, into one folder | $(seconds "$t_one_folder") | $(per_s "$t_one_folder") | $(of_linear "$t_one_folder") |"
echo "| $cores separate fw3 convert -j 1, into a folder each | $(seconds "$t_sep") | $(per_s "$t_sep") | $(of_linear "$t_sep") |"
of_ceiling=$(ratio "$t_sep" "$t_all")
echo "fw3 convert -j $cores reaches $of_ceiling of the machine's ceiling ($cores separate processes, a folder each;" \
     "$(judge "$of_ceiling" "≥" 0.95)) and $(ratio "$t_one_folder" "$t_all") of separate processes into one folder"
rm -rf "$batch_dir"

# ---- Instruction counts ----
# FW3_BENCH_CALLGRIND=1: the instructions each format takes (valgrind's
# callgrind) on the 1 MiB text and the smaller tables, where times on a busy
# machine say too little; the ratios are those of the tables above.
if [ "${FW3_BENCH_CALLGRIND:-0}" = 1 ]; then
    need_packages valgrind
    ir() { { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
           sed -n 's/.*Collected : //p'; }
    rm -rf "$csv_dir"
    mkdir -p "$csv_dir"
    echo
    echo "== instructions (callgrind), millions"
    echo "| command | 1 MiB text | × fw3 text | $((max_cells / 100)) cells | × fw3 info | $((max_cells / 1000)) records | × fw3 info |"
    echo "|---|---|---|---|---|---|---|"
    head -c "$(stat -c %s "$docs/text-1m.fw3")" "$raw" >"$build/text-1m.raw"
    i_iconv=$(ir iconv -f CP437 -t UTF-8 "$build/text-1m.raw")
    i_text=$(ir "$fw3" text "$docs/text-1m.fw3")
    i_si=$(ir "$fw3" info "$docs/sheet-small.fw3"); i_ri=$(ir "$fw3" info "$docs/records-small.fw3")
    mi() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
    echo "| iconv (as many bytes) | $(mi "$i_iconv") | $(ratio "$i_iconv" "$i_text") | | | | |"
    for f in "${formats[@]}"; do
        it=""; rt=""
        if [ "$f" != csv ]; then it=$(ir "$fw3" "$f" "$docs/text-1m.fw3"); rt=$(ratio "$it" "$i_text"); it=$(mi "$it"); fi
        if [ "$f" = csv ]; then
            is=$(ir "$fw3" csv "$docs/sheet-small.fw3" -o "$csv_dir/s/"); ic=$(ir "$fw3" csv "$docs/records-small.fw3" -o "$csv_dir/r/")
        else
            is=$(ir "$fw3" "$f" "$docs/sheet-small.fw3"); ic=$(ir "$fw3" "$f" "$docs/records-small.fw3")
        fi
        echo "| fw3 $f | $it | $rt | $(mi "$is") | $(ratio "$is" "$i_si") | $(mi "$ic") | $(ratio "$ic" "$i_ri") |"
    done
    rm -rf "$csv_dir" "$build/text-1m.raw"
fi

# ---- The office formats: fw3 ods and fw3 xlsx against fw3 csv ----
# The spreadsheet of the tables above ($max_cells cells in rows of 10),
# written by fw3 csv (every table section, a file each), fw3 ods and fw3
# xlsx: interleaved, medians of $runs, on the core of the single-document
# runs; then each one's peak memory and the size of what it wrote.
if "$fw3" ods --help | grep -q "not built into this fw3" || "$fw3" xlsx --help | grep -q "not built into this fw3"; then
    echo
    echo "== office formats: left out (this fw3 is built without them)"
else
    office_out="$build/bench-office"
    cmd_office_csv() { "$fw3" csv "$docs/sheet.fw3" -o "$office_out/csv/"; }
    cmd_office_ods() { "$fw3" ods "$docs/sheet.fw3" -o "$office_out/sheet.ods"; }
    cmd_office_xlsx() { "$fw3" xlsx "$docs/sheet.fw3" -o "$office_out/sheet.xlsx"; }
    for f in csv ods xlsx; do eval "before_office_$f() { rm -rf \"\$office_out\"; mkdir -p \"\$office_out\"; }"; done
    pin_shell "$core"
    run_set office_csv office_ods office_xlsx
    pin_shell "$all_cores"
    rm -rf "$office_out"
    mkdir -p "$office_out"
    m_csv=$(peak "$fw3" csv "$docs/sheet.fw3" -o "$office_out/csv/")
    m_ods=$(peak "$fw3" ods "$docs/sheet.fw3" -o "$office_out/sheet.ods")
    m_xlsx=$(peak "$fw3" xlsx "$docs/sheet.fw3" -o "$office_out/sheet.xlsx")
    kb() { echo $(( $(du -sb "$1" | cut -f1) / 1000 )); }
    t_csv=$(med office_csv)
    echo
    echo "== office formats: the spreadsheet of $max_cells cells; medians of $runs interleaved runs on core $core"
    echo "| command | seconds | × fw3 csv | peak memory (KiB) | output (KB) | goal |"
    echo "|---|---|---|---|---|---|"
    echo "| fw3 csv -o DIR/ | $(seconds "$t_csv") | 1.00 | $m_csv | $(kb "$office_out/csv") | |"
    for f in ods xlsx; do
        t=$(med "office_$f"); r=$(ratio "$t" "$t_csv"); m=m_$f
        goal=6; [ "$f" = xlsx ] && goal=4
        echo "| fw3 $f | $(seconds "$t") | $r | ${!m} | $(kb "$office_out/sheet.$f") | $(judge "$r" "≤" "$goal") |"
    done
    rm -rf "$office_out"
fi
