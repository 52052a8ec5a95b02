"""Rows per second and peak memory of the Python package on a spreadsheet of
10^6 cells (62 500 rows of 16 cells: integers, decimals and short texts),
against `fw3 csv` alone and `fw3 csv` piped to pandas.read_csv, in one run:
each repetition runs every way once, one after the other, and the medians
are compared (BENCHMARKS.md, "Python").

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench.py [--runs N] [--fw3 PATH]

Peak memory is each way's maximum resident set, measured in a process of its
own (getrusage), beside that of a process that only imports fw3 and opens
the document."""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
ROWS, COLUMNS = 62500, 16


def make_document(fw3, folder):
    # Written a row at a time: a process's peak memory is inherited by the
    # programs it starts (Linux keeps it across fork and exec), so this one
    # stays small.
    description = folder / "sheet.json"
    with open(description, "w") as f:
        f.write('{"frames": [{"type": "spreadsheet", "name": "Figures", "rows": [')
        for r in range(ROWS):
            row = [(r * COLUMNS + c) if c % 3 == 0 else ("%d.%02d" % (r, c) if c % 3 == 1 else "r%dc%d" % (r, c))
                   for c in range(COLUMNS)]
            f.write((", " if r else "") + json.dumps(row))
        f.write("]}]}")
    document = folder / "sheet.fw3"
    subprocess.run([fw3, "build", str(description), "-o", str(document)], check=True)
    return document


# Each way as a program of its own, so that its peak memory is its own.
WAYS = {
    "open only": "import fw3; doc = fw3.open(sys.argv[1]); n = doc.sections[0].size",
    "section.rows()": "import fw3; doc = fw3.open(sys.argv[1])\nn = 0\nfor row in doc.sections[0].rows(): n += 1",
    "section.to_pandas()": "import fw3; doc = fw3.open(sys.argv[1]); n = len(doc.sections[0].to_pandas())",
    "fw3 csv | pandas.read_csv": (
        "import subprocess, pandas\n"
        "p = subprocess.Popen([sys.argv[2], 'csv', sys.argv[1]], stdout=subprocess.PIPE)\n"
        "n = len(pandas.read_csv(p.stdout, header=None)); assert p.wait() == 0"),
}
PROLOGUE = "import resource, sys, time\nstart = time.perf_counter()\n"
EPILOGUE = ("\nseconds = time.perf_counter() - start\n"
            "children = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss\n"
            "print(n, seconds, max(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, children))\n")


def run_way(code, document, fw3):
    out = subprocess.run([sys.executable, "-c", PROLOGUE + code + EPILOGUE, str(document), fw3],
                         stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    return int(out[0]), float(out[1]), int(out[2]) / 1024


def run_command(document, fw3):
    """`fw3 csv` to /dev/null, its peak measured by /usr/bin/time (Debian:
    time) where it is installed."""
    timer = ["/usr/bin/time", "-f", "%M"] if os.path.exists("/usr/bin/time") else []
    start = time.perf_counter()
    done = subprocess.run(timer + [fw3, "csv", str(document)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          check=True, text=True)
    seconds = time.perf_counter() - start
    return ROWS, seconds, int(done.stderr.split()[-1]) / 1024 if timer else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--fw3", default=str(ROOT / "build" / "release" / "tools" / "fw3" / "fw3"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        document = make_document(args.fw3, pathlib.Path(folder))
        times = {name: [] for name in ["fw3 csv"] + list(WAYS)}
        peaks = {name: 0.0 for name in times}
        for _ in range(args.runs):
            for name in times:
                if name == "fw3 csv":
                    n, seconds, peak = run_command(document, args.fw3)
                else:
                    n, seconds, peak = run_way(WAYS[name], document, args.fw3)
                assert n == ROWS, (name, n)
                times[name].append(seconds)
                peaks[name] = max(peaks[name], peak)
        reference = statistics.median(times["fw3 csv | pandas.read_csv"])
        print("%s, %d runs, %s" % (os.path.basename(document), args.runs, "%d rows of %d cells" % (ROWS, COLUMNS)))
        print()
        print("| way | median s | rows/s | time / (fw3 csv piped to pandas.read_csv) | peak memory MiB |")
        print("|---|---:|---:|---:|---:|")
        for name in times:
            median = statistics.median(times[name])
            print("| %s | %.3f | %.0f | %.2f | %.1f |" % (name, median, ROWS / median, median / reference, peaks[name]))
        threads(document)


def threads(document, jobs=16):
    """fw3.convert(to="csv") of `jobs` copies of the sheet, one thread then
    8 threads: what letting go of the GIL gives."""
    import concurrent.futures
    import fw3
    start = time.perf_counter()
    one = [fw3.convert(document, to="csv") for _ in range(jobs)]
    alone = time.perf_counter() - start
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        eight = list(pool.map(lambda _: fw3.convert(document, to="csv"), range(jobs)))
    together = time.perf_counter() - start
    assert eight == one
    print()
    print("fw3.convert(to=\"csv\") of the sheet %d times: %.2f s in one thread, %.2f s in 8 threads (%.1f times as fast)"
          % (jobs, alone, together, alone / together))


if __name__ == "__main__":
    main()
