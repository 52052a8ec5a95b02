#!/usr/bin/env bash
# fw3 serve under measurement, for the "fw3 serve" section of BENCHMARKS.md:
#   1. page N of a 64 MiB text document against page 1: the median time of
#      each, asked for in turn (after the document's first view, which
#      learns where its pages begin); then pages of a database of 10^5
#      records (the first, the middle, the last) against the text's middle;
#   2. 32 clients on loopback, 2000 requests over documents, pages and
#      searches, three times over: failures, p50 and p99 latency, and the
#      server's resident memory before and after each run.
# FW3_BENCH_TEXT_MIB sets the document's size, FW3_BENCH_ROUNDS the rounds
# of (1), FW3_BENCH_BUILD the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}"

text_mib=${FW3_BENCH_TEXT_MIB:-64}
rounds=${FW3_BENCH_ROUNDS:-25}
build=${FW3_BENCH_BUILD:-build/bench-serve}
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFW3_BUILD_BENCH=ON -DFW3_COUNT_WORK=OFF &&
       cmake --build "$build" -j "$(jobs)" --target fw3 fw3filter fw3-bench-documents fw3-serve-load; } \
       >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi

docs="$build/documents"
"$build/bench/fw3-bench-documents" "$docs" --text-mib "$text_mib" --small 50 >/dev/null
col="$build/collection"
rm -rf "$col"
mkdir -p "$col/small"
cp "$docs/text.fw3" "$docs/text-1m.fw3" "$docs/records.fw3" "$col/"
cp "$docs"/small/000[0-4]*.fw3 "$col/small/"

source tests/serve/serve_lib.sh
FW3_FILTER="$build/libfw3filter.so" start_serve "$build/serve.out" "$build/serve.err" "$build/tools/fw3/fw3" serve "$col"
trap 'kill -INT "$server" 2>/dev/null || true' EXIT
load="$build/tests/serve/fw3-serve-load"
name=$(basename "$col")

# The collection's reading (every document twice, in the background) is
# left to end first, so that it does not share the machine with what is timed.
wait_for_scan "$port"

# Nanoseconds as seconds, two decimals.
seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }

# The first view reads the whole document once, learning every page's place.
t0=$(date +%s%N)
first=$("$load" --time "$port" 1 "/doc/$name/text.fw3?page=1")
t1=$(date +%s%N)
pages=$(page_count "$port" "/doc/$name/text.fw3")
echo "== fw3 serve: a ${text_mib} MiB text document, $pages pages"
echo "first view (reads the document once): $(seconds $((t1 - t0))) s"
middle=$((pages / 2))
"$load" --time "$port" "$rounds" "/doc/$name/text.fw3?page=1" "/doc/$name/text.fw3?page=$middle" \
    "/doc/$name/text.fw3?page=$pages" >"$build/times"
cat "$build/times"
m1=$(awk 'NR == 1 { print $2 }' "$build/times")
mm=$(awk 'NR == 2 { print $2 }' "$build/times")
mn=$(awk 'NR == 3 { print $2 }' "$build/times")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "page $middle / page 1 = $(ratio "$mm" "$m1"), page $pages (the last, shorter) / page 1 = $(ratio "$mn" "$m1")" \
    "(medians of $rounds, interleaved)"

# A database's pages, after its first view, against a text page.
t0=$(date +%s%N)
"$load" --time "$port" 1 "/doc/$name/records.fw3?page=1" >/dev/null
t1=$(date +%s%N)
records_pages=$(page_count "$port" "/doc/$name/records.fw3")
echo
echo "== a database of 10^5 records of 10 fields, $records_pages pages; first view $(seconds $((t1 - t0))) s"
"$load" --time "$port" "$rounds" "/doc/$name/text.fw3?page=$middle" "/doc/$name/records.fw3?page=1" \
    "/doc/$name/records.fw3?page=$((records_pages / 2))" "/doc/$name/records.fw3?page=$records_pages" >"$build/times"
cat "$build/times"
mt=$(awk 'NR == 1 { print $2 }' "$build/times")
echo "database page 1 / text page = $(ratio "$(awk 'NR == 2 { print $2 }' "$build/times")" "$mt"), page $((records_pages / 2))" \
    "/ text page = $(ratio "$(awk 'NR == 3 { print $2 }' "$build/times")" "$mt"), page $records_pages (the last)" \
    "/ text page = $(ratio "$(awk 'NR == 4 { print $2 }' "$build/times")" "$mt") (medians of $rounds, interleaved)"

# The load: the large documents' pages, the small ones, and searches.
targets=("$name/text.fw3:$pages" "$name/text-1m.fw3:1" "$name/records.fw3:$records_pages")
for f in "$col"/small/*.fw3; do targets+=("$name/small/$(basename "$f"):1"); done
echo
echo "== 32 clients, 2000 requests (documents, pages, searches, the collection), $(( ${FW3_BENCH_LOAD_RUNS:-3} )) runs"
# The first run also opens the documents and brings every thread of the
# pool to its working size; the memory of the runs after it shows whether
# it stays flat.
for run in $(seq "${FW3_BENCH_LOAD_RUNS:-3}"); do
    "$load" "$port" 2000 32 "$server" "${targets[@]}" -- budget plan the ledger oslo
done
