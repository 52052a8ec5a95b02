#!/usr/bin/env bash
# Compares what two builds of fw3 write for the same documents, format by
# format: the samples, the fuzzers' corpora and regressions, and damaged
# copies of each (cut at 23 places, bytes changed, stretches zeroed; the same
# copies every time), plus any documents given with -d.
#
#   scripts/compare-outputs.sh [-d DIR] [-f "trace json html"] OLD_FW3 NEW_FW3 [FILTER]
#
# Both read with FILTER (by default $FW3_FILTER), so that only the host and
# the writers differ. Prints each kind of difference with a count and a few
# examples; exits 1 when a document read to its end gives other output.
# Everything is made and compared under a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
extra=""; formats="trace json html text info csv"
while getopts "d:f:" opt; do
    case $opt in d) extra=$OPTARG ;; f) formats=$OPTARG ;; *) exit 2 ;; esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2")
export FW3_FILTER=$(realpath "${3:-${FW3_FILTER:?give the filter library}}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/corpus" "$extra" examples/*.fw3 fuzz/corpus/*/* fuzz/regressions/*/* <<'PY'
import glob, os, random, sys
out, extra, files = sys.argv[1], sys.argv[2], sys.argv[3:]
if extra:
    files += sorted(glob.glob(os.path.join(extra, '*')))
os.makedirs(out)
rng = random.Random(1991)
n = 0
def put(base, tag, data):
    global n
    n += 1
    open(os.path.join(out, '%05d-%s-%s' % (n, base, tag)), 'wb').write(data)
for f in files:
    data = open(f, 'rb').read()
    base = os.path.basename(f)
    put(base, 'whole', data)
    if len(data) > 2_000_000:
        continue
    for k in range(1, 24):
        put(base, 'cut%d' % k, data[:len(data) * k // 24])
    for k in range(40):
        b = bytearray(data)
        for _ in range(1 + k % 6):
            if b:
                b[rng.randrange(len(b))] = rng.randrange(256)
        put(base, 'changed%d' % k, bytes(b))
    for k in range(6):
        b = bytearray(data)
        if b:
            at, size = rng.randrange(len(b)), rng.randrange(1, 64)
            b[at:at + size] = bytes(len(b[at:at + size]))
        put(base, 'zeroed%d' % k, bytes(b))
PY

run() {  # FW3 OUTDIR: every format of every document, output and error with the status
    local fw3=$1 dir=$2
    mkdir -p "$dir"
    export fw3 dir formats
    find "$work/corpus" -type f -print0 | xargs -0 -P "$(nproc)" -n 20 bash -c '
        for doc; do
            b=${doc##*/}
            for f in $formats; do
                timeout 60 "$fw3" "$f" "$doc" >"$dir/$b.$f" 2>"$dir/$b.$f.err"
                echo "status $?" >>"$dir/$b.$f.err"
            done
        done' _
}
run "$old" "$work/old"
run "$new" "$work/new"

python3 - "$work/old" "$work/new" <<'PY'
import os, sys
old, new = sys.argv[1], sys.argv[2]
kinds, bad, total = {}, 0, 0
def err(d, f):
    text = open(os.path.join(d, f + '.err'), 'rb').read().decode(errors='replace').splitlines()
    # The document's name is the same in both; keep the reason.
    return text[-1], [l.split(': ', 2)[-1] for l in text[:-1]]
for f in sorted(os.listdir(new)):
    if f.endswith('.err'):
        continue
    total += 1
    a = open(os.path.join(old, f), 'rb').read()
    b = open(os.path.join(new, f), 'rb').read()
    (sa, ea), (sb, eb) = err(old, f), err(new, f)
    if a == b and sa == sb and ea == eb:
        continue
    if sa == sb and ea == eb and sa != 'status 0' and (a.startswith(b) or b.startswith(a)):
        kind = 'failed alike; the output written before the error ends elsewhere'
    elif sa == sb and ea == eb:
        kind = 'OUTPUT DIFFERS'
        bad += sa == 'status 0'
    else:
        kind = '%s %s -> %s %s' % (sa, ea, sb, eb)
    kinds.setdefault(kind, []).append(f)
print('%d outputs compared' % total)
for kind, fs in sorted(kinds.items()):
    print('%6d  %s  (%s)' % (len(fs), kind, ', '.join(fs[:3])))
sys.exit(1 if bad else 0)
PY
