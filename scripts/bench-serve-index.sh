#!/usr/bin/env bash
# The search index of fw3 serve on a collection of 10 000 small documents
# made with fw3 build, for the "Search index" part of BENCHMARKS.md:
#   1. fw3 index of the collection into a new file: time and peak memory;
#   2. fw3 index again (nothing changed), and fw3 serve started on that
#      file until its collection page says the reading is done;
#   3. searches of common, rare, prefix and phrase queries, in turn, over
#      loopback: median and 99th percentile;
#   4. a database page against a text page of the same document.
# FW3_BENCH_DOCS sets the number of documents, FW3_BENCH_RECORDS the
# records of the database of (4), FW3_BENCH_BUILD the build directory
# (shared with bench-serve.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${FW3_BASE_PACKAGES[@]}"

count=${FW3_BENCH_DOCS:-10000}
records=${FW3_BENCH_RECORDS:-100000}
build=${FW3_BENCH_BUILD:-build/bench-serve}
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFW3_BUILD_BENCH=ON -DFW3_COUNT_WORK=OFF &&
       cmake --build "$build" -j "$(jobs)" --target fw3 fw3serve fw3filter fw3-serve-load; } \
       >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi
fw3="$build/tools/fw3/fw3"
export FW3_FILTER="$build/libfw3filter.so"

# The documents: a memo of 40 to 200 words each (from a vocabulary of 400,
# a few words with accents), every tenth with a price list and every
# twentieth with an address database. Made once.
col="$build/index-collection"
if [ "$(find "$col" -name '*.fw3' 2>/dev/null | wc -l)" -ne "$count" ]; then
    rm -rf "$col" "$build/index-json"
    mkdir -p "$col" "$build/index-json"
    python3 - "$count" "$build/index-json" <<'PY'
import json, random, sys
count, out = int(sys.argv[1]), sys.argv[2]
rng = random.Random(1991)
stems = ["budget", "deadline", "report", "meeting", "plan", "sales", "office", "letter", "invoice", "order",
         "café", "Århus", "Müller", "naïve", "résumé", "phase", "design", "review", "market", "quarter"]
vocab = stems + ["w%03d" % i for i in range(380)]
for n in range(count):
    words = [rng.choice(vocab) for _ in range(rng.randint(40, 200))]
    paras, frames = [], []
    for k in range(0, len(words), 20):
        paras.append(" ".join(words[k:k + 20]) + "\n\n")
    frames.append({"type": "text", "name": "Memo %d" % n, "text": ["".join(paras)]})
    if n % 10 == 0:
        frames.append({"type": "spreadsheet", "name": "Prices", "widths": [16, 8],
                       "rows": [[rng.choice(vocab), rng.randint(1, 999)] for _ in range(12)]})
    if n % 20 == 0:
        frames.append({"type": "database", "name": "People", "widths": [12, 10],
                       "fields": ["Name", "Town"],
                       "records": [[rng.choice(vocab), rng.choice(["Oslo", "Bergen", "Århus"])] for _ in range(30)]})
    folder = "%s/%03d" % (out, n // 100)
    import os
    os.makedirs(folder, exist_ok=True)
    with open("%s/%05d.json" % (folder, n), "w") as f:
        json.dump({"frames": frames}, f, ensure_ascii=False)
PY
    (cd "$build/index-json" && find . -name '*.json' | sed 's/\.json$//') |
        xargs -P "$(jobs)" -I{} sh -c 'mkdir -p "$(dirname "$2/$1")" && "$0" build -e 850 "$3/$1.json" -o "$2/$1.fw3"' \
            "$fw3" {} "$col" "$build/index-json"
fi
echo "documents: $(find "$col" -name '*.fw3' | wc -l), $(du -sk "$col" | cut -f1) KiB"

index="$build/index.sqlite"
rm -f "$index" "$index-wal" "$index-shm"
/usr/bin/time -f "first indexing: %e s, peak %M KiB" "$fw3" index "$col" --index "$index"
/usr/bin/time -f "second indexing (nothing changed): %e s, peak %M KiB" "$fw3" index "$col" --index "$index"
echo "index file: $(du -k "$index" | cut -f1) KiB"

# One document of 3000 paragraphs and a database of $records records, for (4).
mixed="$build/index-mixed"
mkdir -p "$mixed"
python3 - "$records" >"$build/mixed.json" <<'PY'
import json, sys
text = "".join("Paragraph %04d of the long text before the table.\n\n" % i for i in range(3000))
records = [["Name%06d" % i, "Town%04d" % (i % 5000), "%d" % i] for i in range(int(sys.argv[1]))]
print(json.dumps({"frames": [{"type": "text", "name": "Text", "text": [text]},
                             {"type": "database", "name": "People", "widths": [12, 12, 8],
                              "fields": ["Name", "Town", "Number"], "records": records}]}))
PY
"$fw3" build "$build/mixed.json" -o "$mixed/mixed.fw3"
"$fw3" index "$mixed" --index "$build/index-mixed.sqlite" -q

source tests/serve/serve_lib.sh
t0=$(date +%s%N)
start_serve "$build/serve-index.out" "$build/serve-index.err" "$fw3" serve "$col" --index "$index"
trap 'kill -INT "$server" 2>/dev/null || true' EXIT
wait_for_scan "$port"
t1=$(date +%s%N)
echo "second start, until the collection is read: $(( (t1 - t0) / 1000000 )) ms"
name=$(basename "$col")
load="$build/tests/serve/fw3-serve-load"
echo "searches (median ms each, then all):"
"$load" --time "$port" 50 "/search?q=deadline" "/search?q=w123" "/search?q=cafe" "/search?q=budg*" \
    "/search?q=%22budget+deadline%22" "/search?q=deadline&page=40" "/search?q=zzznothing"
echo "server peak memory: $(grep VmHWM "/proc/$server/status" | tr -s ' ')"
kill -INT "$server"
wait "$server" || true

start_serve "$build/serve-mixed.out" "$build/serve-mixed.err" "$fw3" serve "$mixed" --index "$build/index-mixed.sqlite"
wait_for_scan "$port"
doc="/doc/index-mixed/mixed.fw3"
first=$(serve_get "$port" "$doc")
pages=$(sed -n 's/.*Page 1 of \([0-9]*\).*/\1/p' <<<"$first" | head -1)
table=$(grep -o 'People</a> <span class="muted">database, p. [0-9]*' <<<"$first" | head -1 | grep -o '[0-9]*$')
echo "text pages against database pages of one document ($pages pages, the database from page $table; median ms):"
"$load" --time "$port" 30 "$doc?page=2" "$doc?page=$((table / 2))" "$doc?page=$((table + 1))" \
    "$doc?page=$(( (table + pages) / 2 ))" "$doc?page=$pages"
