#!/usr/bin/env python3
"""The office formats against fw3 csv, in one run (scripts/bench-office.sh).

For each spreadsheet (10^4, 10^5, 10^6 cells in rows of 10) it runs fw3
csv, odt, ods and xlsx one after the other, RUNS times, and prints the
median seconds of each, its ratio to csv's, and its peak resident set
(the largest over the runs, by GNU time); then the same for the word texts
of 1 and 64 MiB against fw3 text. Prints a Markdown table.

  office_bench.py --fw3 FW3 --docs DIR --out DIR [--runs N] [--pin CORE]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time


def measure(args, pin):
    """Seconds and peak resident set (KiB) of one run. The peak is GNU
    time's (a small program between: a child's peak counts the process it
    was forked from, here Python's)."""
    if pin is not None:
        args = ["taskset", "-c", str(pin)] + args
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "@peak %M"] + args, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    err = p.stderr.decode(errors="replace")
    if p.returncode != 0:
        raise SystemExit("%s: exit status %d: %s" % (" ".join(args), p.returncode, err))
    return seconds, int(err.rsplit("@peak ", 1)[1])


def table(fw3, doc, out, runs, pin, reference, formats):
    times = {f: [] for f in [reference] + formats}
    peaks = {f: 0 for f in times}
    for _ in range(runs):
        for f in times:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            target = os.path.join(out, "csv") + "/" if f == "csv" else os.path.join(out, "doc." + f)
            args = [fw3, f, doc, "-o", target] if f != "text" else [fw3, "text", doc, "-o", os.path.join(out, "t")]
            s, kib = measure(args, pin)
            times[f].append(s)
            peaks[f] = max(peaks[f], kib)
    return {f: (statistics.median(times[f]), peaks[f]) for f in times}


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--fw3", required=True)
    a.add_argument("--docs", required=True)
    a.add_argument("--out", required=True)
    a.add_argument("--runs", type=int, default=5)
    a.add_argument("--pin", type=int)
    o = a.parse_args()
    formats = ["odt", "ods", "xlsx"]
    print("| document | reference s | " + " | ".join("%s × ref" % f for f in formats) +
          " | peak MiB: ref | " + " | ".join(formats) + " |")
    print("|---" * (3 + 2 * len(formats)) + "|")
    rows = [("%s cells, fw3 csv" % n, os.path.join(o.docs, "cells-%s" % n, "sheet.fw3"), "csv")
            for n in ("10^4", "10^5", "10^6")]
    rows += [("1 MiB text, fw3 text", os.path.join(o.docs, "cells-10^4", "text.fw3"), "text"),
             ("64 MiB text, fw3 text", os.path.join(o.docs, "text-64", "text.fw3"), "text")]
    for name, doc, reference in rows:
        r = table(o.fw3, doc, o.out, o.runs, o.pin, reference, formats)
        ref_s, ref_kib = r[reference]
        print("| %s | %.3f | %s | %.1f | %s |" % (
            name, ref_s, " | ".join("%.2f" % (r[f][0] / ref_s) for f in formats), ref_kib / 1024,
            " | ".join("%.1f" % (r[f][1] / 1024) for f in formats)), flush=True)
    shutil.rmtree(o.out, ignore_errors=True)


if __name__ == "__main__":
    main()
