#!/usr/bin/env python3
"""fw3.oxt in LibreOffice: installed with unopkg into a throwaway profile,
then every document opened by soffice --headless --convert-to as a user's
LibreOffice opens it, and what LibreOffice exports compared with what fw3
reads (tests/office/check_office.py's comparisons):

  - every example and the composed document of every frame kind
    (tests/office/composed.py): a document of tables only opens in Calc,
    every sheet exported to CSV cell for cell; any other opens in Writer,
    exported to text line for line; each also through the other filter
    (--infilter, as the Open dialog's file type list picks it);
  - PDF, DOCX and XLSX exports: the memo's lines in the PDF's text and in
    the DOCX's paragraphs, the budget's cells in the XLSX, numbers as numbers;
  - detection by content: a document named .dat or .DAT, or with its name
    in capitals, opens as Framework III; a text, an empty file and random
    bytes named .fw3 end without a crash or a hang, with an error or
    opened as something else; through the filter itself they fail with
    LibreOffice's loading error and a line of the component saying why;
  - a damaged document opens with what could be read and a note where the
    damage begins, and the log says it; a document in code page 852 opens
    with its letters.

Every LibreOffice run has a timeout. It prints one line when all holds,
every difference otherwise.

  check_extension.py --fw3 FW3 --oxt OXT --work DIR [--soffice S] [--unopkg U] DOC...
"""
import argparse
import atexit
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "office"))
import check_office  # noqa: E402
import composed  # noqa: E402
from check_office import Expected, compare_rows, fail, failures, read_csv, run  # noqa: E402

EXTENSION_ID = "org.fw3filter.libreoffice"
WRITER_FILTER = "Framework III (Writer)"
CALC_FILTER = "Framework III (Calc)"
CSV_EXPORT = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
TIMEOUT = 300
# A Polish sentence with every letter of code page 852 that Polish needs.
POLISH = "Zażółć gęślą jaźń. Łódź, Śląsk, Żółw."


class Office:
    """soffice and unopkg with a profile of their own."""

    def __init__(self, soffice, unopkg, work):
        self.soffice, self.unopkg = soffice, unopkg
        # unopkg refuses root an extension of a user's own: as root it runs
        # as nobody, in a folder of nobody's that nobody can reach (soffice
        # as root reads it), removed at the end.
        self.as_user = []
        if os.geteuid() == 0:
            self.user = tempfile.mkdtemp(prefix="fw3-test-profile-")
            atexit.register(shutil.rmtree, self.user, True)
            os.chmod(self.user, 0o755)
            os.makedirs(os.path.join(self.user, "home"))
            for path in (self.user, os.path.join(self.user, "home")):
                os.chown(path, 65534, 65534)
            self.as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        else:
            self.user = os.path.join(work, "user")
            os.makedirs(os.path.join(self.user, "home"), exist_ok=True)
        self.env = dict(os.environ, HOME=os.path.join(self.user, "home"))
        # What soffice runs under (check_shared.py runs it as another user).
        self.convert_prefix = []
        self.profile = "-env:UserInstallation=file://" + os.path.join(os.path.abspath(self.user), "profile")

    def install(self, oxt):
        copy = os.path.join(self.user, "fw3.oxt")
        shutil.copyfile(oxt, copy)
        os.chmod(copy, 0o644)
        run(self.as_user + ["env", "HOME=" + self.env["HOME"], self.unopkg, "add", self.profile, copy],
            timeout=TIMEOUT)
        listed = run(self.as_user + ["env", "HOME=" + self.env["HOME"], self.unopkg, "list", self.profile],
                     timeout=TIMEOUT).stdout.decode("utf-8", "replace")
        if EXTENSION_ID not in listed:
            fail("unopkg list", "%s is not listed after unopkg add" % EXTENSION_ID)

    def remove(self):
        """unopkg remove, as the README says it; afterwards LibreOffice
        knows no Framework III document."""
        if self.as_user:
            # What soffice (as root) wrote in the profile, nobody's again.
            for folder, dirs, files in os.walk(self.user):
                for name in dirs + files:
                    os.lchown(os.path.join(folder, name), 65534, 65534)
        run(self.as_user + ["env", "HOME=" + self.env["HOME"], self.unopkg, "remove", self.profile, EXTENSION_ID],
            timeout=TIMEOUT)
        listed = run(self.as_user + ["env", "HOME=" + self.env["HOME"], self.unopkg, "list", self.profile],
                     timeout=TIMEOUT).stdout.decode("utf-8", "replace")
        if EXTENSION_ID in listed:
            fail("unopkg list", "%s is still listed after unopkg remove" % EXTENSION_ID)

    def convert(self, to, files, outdir, infilter=None):
        """Runs one conversion of the files; (stdout, stderr, status)."""
        os.makedirs(outdir, exist_ok=True)
        if not files:
            # soffice without a file to convert would stay open.
            raise ValueError("a conversion of no file to %s" % to)
        if self.convert_prefix:
            os.chmod(outdir, 0o777)
        args = self.convert_prefix + [self.soffice, "--headless", "--norestore", "--nolockcheck", self.profile]
        if infilter:
            args.append("--infilter=" + infilter)
        args += ["--convert-to", to, "--outdir", outdir] + files
        # soffice starts soffice.bin as its child: the whole process group
        # is stopped at the timeout.
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            stdout, stderr = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            fail(" ".join(os.path.basename(f) for f in files), "LibreOffice did not end in %d s" % TIMEOUT)
            return "", "", None
        done = subprocess.CompletedProcess(args, process.returncode, stdout, stderr)
        out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
        if done.returncode not in (0, 1):
            fail(" ".join(os.path.basename(f) for f in files),
                 "LibreOffice ended with status %d (a crash?): %s" % (done.returncode, err[-500:]))
        return out, err, done.returncode


def text_file_lines(path):
    with open(path, encoding="utf-8-sig") as f:
        return [line.rstrip("\r") for line in f.read().split("\n") if line.strip(" \r")]


def same_lines(where, lines, expected):
    if lines == expected:
        return
    diff = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b), min(len(lines), len(expected)))
    fail(where, "line %d of the text is %r, expected %r (%d lines, expected %d)" %
         (diff + 1, lines[diff] if diff < len(lines) else None,
          expected[diff] if diff < len(expected) else None, len(lines), len(expected)))


def check_text(office, work, docs, infilter=None, tag="writer"):
    """Each document opened in Writer and saved as text is fw3's text."""
    outdir = os.path.join(work, "txt-" + tag)
    office.convert("txt:Text", [d["path"] for d in docs], outdir, infilter)
    for d in docs:
        path = os.path.join(outdir, d["stem"] + ".txt")
        where = "%s (%s)" % (os.path.basename(d["path"]), tag)
        if not os.path.exists(path):
            fail(where, "LibreOffice did not open it in Writer")
            continue
        lines = text_file_lines(path)
        expected = d["expected"].text_lines() + d.get("note", [])
        if lines != expected and any("\t" in line for line in lines):
            lines = [line.rstrip("\t") for line in lines if line.strip(" \t")]
            expected = [line.rstrip("\t") for line in d["expected"].text_lines(rows_as_lines=True)
                        if line.strip(" \t")] + d.get("note", [])
        same_lines(where, lines, expected)


def check_sheets(office, work, docs, infilter=None, tag="calc"):
    """Each document opened in Calc, every sheet saved as CSV, is fw3's CSV."""
    outdir = os.path.join(work, "csv-" + tag)
    out, _, _ = office.convert(CSV_EXPORT, [d["path"] for d in docs], outdir, infilter)
    written = check_office.sheets_written(out)
    for d in docs:
        where = "%s (%s)" % (os.path.basename(d["path"]), tag)
        sheets = written.get(os.path.basename(d["path"]))
        expected = d["expected"].sheet_rows() + ([[[d["note"][0]]]] if d.get("note") else [])
        if sheets is None or len(sheets) != len(expected):
            fail(where, "LibreOffice wrote %r sheets, expected %d" % (sheets, len(expected)))
            continue
        for path, rows in zip(sheets, expected):
            with open(path, encoding="utf-8") as f:
                actual = read_csv(f.read())
            # The CSV export leaves out the tabs of a text cell read from
            # OpenDocument (LibreOffice 7), as check_office.py notes.
            rows = [[cell.replace("\t", "") for cell in row] for row in rows]
            actual = [[cell.replace("\t", "") for cell in row] for row in actual]
            compare_rows("%s [%s]" % (where, os.path.basename(path)), rows, actual, as_numbers=True)


def squeezed(text):
    return " ".join(text.split())


def check_exports(office, work, memo, budget):
    """PDF and DOCX of the memo, XLSX of the budget."""
    outdir = os.path.join(work, "exports")
    office.convert("pdf", [memo["path"]], outdir)
    office.convert("docx", [memo["path"]], outdir)
    office.convert("xlsx", [budget["path"]], outdir)
    expected = memo["expected"].text_lines()
    pdf = os.path.join(outdir, memo["stem"] + ".pdf")
    if not os.path.exists(pdf):
        fail("memo.pdf", "not written")
    else:
        text = squeezed(run(["pdftotext", "-layout", pdf, "-"], timeout=60).stdout.decode("utf-8"))
        position = 0
        for line in expected:
            found = text.find(squeezed(line), position)
            if found < 0:
                fail("memo.pdf", "%r is not in the PDF's text after what came before it" % line)
                break
            position = found + len(squeezed(line))
    docx = os.path.join(outdir, memo["stem"] + ".docx")
    if not os.path.exists(docx):
        fail("memo.docx", "not written")
    else:
        with zipfile.ZipFile(docx) as z:
            same_lines("memo.docx", docx_lines(z.read("word/document.xml").decode("utf-8")), expected)
    xlsx = os.path.join(outdir, budget["stem"] + ".xlsx")
    if not os.path.exists(xlsx):
        fail("budget.xlsx", "not written")
    else:
        check_xlsx_cells(xlsx, budget["expected"])


def docx_lines(xml):
    """The non-empty lines of a DOCX body: its paragraphs' runs, a tab as
    a tab and a line break as a line end."""
    import xml.etree.ElementTree as ET
    w = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
    lines = []
    for p in ET.fromstring(xml).iter(w + "p"):
        text = ""
        for r in p.iter(w + "r"):
            for e in r:
                if e.tag == w + "t":
                    text += e.text or ""
                elif e.tag == w + "tab":
                    text += "\t"
                elif e.tag == w + "br":
                    text += "\n"
        lines += text.split("\n")
    return [line for line in lines if line.strip(" ")]


def check_xlsx_cells(path, expected):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    sheets = expected.sheet_rows()
    if len(wb.worksheets) != len(sheets):
        fail(path, "%d sheets, expected %d" % (len(wb.worksheets), len(sheets)))
        return
    for ws, rows in zip(wb.worksheets, sheets):
        actual = []
        for row in ws.iter_rows():
            values = []
            for cell in row:
                want = rows[cell.row - 1][cell.column - 1] \
                    if cell.row <= len(rows) and cell.column <= len(rows[cell.row - 1]) else ""
                numeric = check_office.decimals(want) is not None
                if numeric and not isinstance(cell.value, (int, float)):
                    fail("%s [%s]" % (path, ws.title), "%s: %r is not a number" % (cell.coordinate, cell.value))
                    return
                values.append("" if cell.value is None else str(cell.value))
            actual.append(values)
        compare_rows("%s [%s]" % (path, ws.title), rows, actual, as_numbers=True)


def check_not_documents(office, work, files):
    """Files that are no document, named .fw3: LibreOffice ends, without a
    crash, with an error or another type; through the Framework III
    filter itself, with its loading error and the component's line."""
    outdir = os.path.join(work, "not-documents")
    for path, contents in files:
        name = os.path.basename(path)
        _, err, status = office.convert("pdf", [path], outdir)
        pdf = os.path.join(outdir, name[:-4] + ".pdf")
        if status is not None and os.path.exists(pdf) and contents is not None:
            text = squeezed(run(["pdftotext", pdf, "-"], timeout=60).stdout.decode("utf-8", "replace"))
            if squeezed(contents) not in text:
                fail(name, "opened, but not as its text (the PDF reads %r)" % text[:200])
        if "fw3 import: " in err and "cannot be opened" not in err:
            fail(name, "the component took it: %s" % err[-300:])
        _, err, status = office.convert("pdf", [path], os.path.join(outdir, "filter"), infilter=WRITER_FILTER)
        if os.path.exists(os.path.join(outdir, "filter", name[:-4] + ".pdf")):
            fail(name, "the Framework III filter opened it")
        if status is not None and not re.search(r"fw3 import: .*%s: cannot be opened: \S" % re.escape(name), err):
            fail(name, "no line of the component says why it cannot be opened: %r" % err[-300:])
        if status is not None and "could not be loaded" not in err:
            fail(name, "LibreOffice did not report its loading error: %r" % err[-300:])


def document(fw3, path, work, options=()):
    stem = os.path.splitext(os.path.basename(path))[0]
    expected = Expected(fw3, path, work, options)
    return {"path": path, "stem": stem, "expected": expected,
            "tables_only": bool(expected.tables) and len(expected.tables) == len(expected.json["sections"])}


def component_temp_files():
    folder = tempfile.gettempdir()
    return {os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("fw3-lo-")}


def finish(leftovers, summary):
    """The closing lines: every difference, or the summary when there is
    none; the exit status."""
    for name in sorted(component_temp_files() - leftovers):
        fail(name, "left behind by the component")
    if failures:
        print("\n".join(failures))
        print("%d differences" % len(failures))
        return 1
    print(summary)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fw3", required=True)
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--soffice", default="soffice")
    parser.add_argument("--unopkg", default="unopkg")
    parser.add_argument("--work", required=True)
    parser.add_argument("documents", nargs="+")
    a = parser.parse_args()
    work = os.path.abspath(a.work)
    docs_dir = os.path.join(work, "docs")
    os.makedirs(docs_dir, exist_ok=True)
    office = Office(a.soffice, a.unopkg, work)
    office.install(a.oxt)
    # The component's temporary files, which it removes.
    leftovers = component_temp_files()

    # The documents: copies of the examples (nothing is opened in place),
    # the composed one, one in code page 852, the composed one cut in half.
    paths = []
    for doc in a.documents:
        paths.append(os.path.join(docs_dir, os.path.basename(doc)))
        shutil.copyfile(doc, paths[-1])
    description = os.path.join(work, "composed.json")
    with open(description, "w", encoding="utf-8") as f:
        json.dump(composed.composed(), f)
    paths.append(os.path.join(docs_dir, "composed.fw3"))
    run([a.fw3, "build", description, "-o", paths[-1]])
    polish = os.path.join(work, "polish.json")
    with open(polish, "w", encoding="utf-8") as f:
        json.dump({"frames": [{"type": "text", "name": "List", "text": [POLISH, {"lineEnd": True}]}]}, f)
    paths.append(os.path.join(docs_dir, "polish.fw3"))
    run([a.fw3, "build", "--encoding", "852", polish, "-o", paths[-1]])
    docs = [document(a.fw3, p, work) for p in paths]
    with open(os.path.join(docs_dir, "composed.fw3"), "rb") as f:
        whole = f.read()
    cut = os.path.join(docs_dir, "cut.fw3")
    with open(cut, "wb") as f:
        f.write(whole[:len(whole) // 2])
    damaged = document(a.fw3, cut, work, ("--salvage",))
    m = re.search(r"damaged at byte (\d+): (.*?); wrote",
                  run([a.fw3, "info", "--salvage", cut], statuses=(3,)).stderr.decode())
    damage = "damaged at byte %s: %s" % (m.group(1), m.group(2))
    damaged["note"] = ["This Framework III document is %s. What is shown is what could be read before the damage."
                       % damage]
    by_stem = {d["stem"]: d for d in docs}
    if POLISH not in by_stem["polish"]["expected"].text_lines():
        fail("polish.fw3", "fw3 itself does not read the text in code page 852")

    # As they open: tables only in Calc, the others in Writer; and each in
    # the other application, picked by its filter.
    writer = [d for d in docs if not d["tables_only"]]
    calc = [d for d in docs if d["tables_only"]]
    if not writer or not calc:
        fail("documents", "none opens in %s" % ("Writer" if not writer else "Calc"))
    check_text(office, work, writer + [damaged])
    check_sheets(office, work, calc)
    check_sheets(office, work, writer + [damaged], infilter=CALC_FILTER, tag="calc filter")
    check_text(office, work, calc, infilter=WRITER_FILTER, tag="writer filter")

    # The log names the damage of the damaged document.
    _, err, _ = office.convert("pdf", [cut], os.path.join(work, "damaged"))
    if not re.search(r"fw3 import: .*cut\.fw3: %s; opened what could be read before it" % re.escape(damage), err):
        fail("cut.fw3", "the log does not say the damage: %r" % err[-400:])

    check_exports(office, work, by_stem["memo"], by_stem["budget"])

    # Found by content: other names.
    renamed = os.path.join(work, "renamed")
    os.makedirs(renamed, exist_ok=True)
    copies = []
    for stem, name in (("memo", "memo.dat"), ("outline", "OUTLINE.FW3"), ("budget", "BUDGET.DAT"),
                       ("addresses", "addresses")):
        path = os.path.join(renamed, name)
        shutil.copyfile(by_stem[stem]["path"], path)
        copies.append(dict(by_stem[stem], path=path, stem=os.path.splitext(name)[0]))
    check_text(office, work, [c for c in copies if not c["tables_only"]], tag="renamed")
    check_sheets(office, work, [c for c in copies if c["tables_only"]], tag="renamed")

    # No documents.
    nothing = os.path.join(work, "nothing")
    os.makedirs(nothing, exist_ok=True)
    notes_text = "Shopping list\nbread, milk and apples\n"
    rng = random.Random(3)
    files = [("notes.fw3", notes_text.encode()), ("empty.fw3", b""),
             ("noise.fw3", bytes(rng.randrange(256) for _ in range(4096)))]
    listed = []
    for name, data in files:
        with open(os.path.join(nothing, name), "wb") as f:
            f.write(data)
        listed.append((os.path.join(nothing, name), notes_text if name == "notes.fw3" else None))
    check_not_documents(office, work, listed)

    # Documents with bytes changed, half of them cut short: LibreOffice ends without a crash, and
    # each one fw3 reads a section of opens.
    mutated_dir = os.path.join(work, "mutated")
    os.makedirs(mutated_dir, exist_ok=True)
    mutated, readable = [], []
    for n, stem in enumerate(["memo", "budget", "outline", "addresses"] * 3):
        with open(by_stem[stem]["path"], "rb") as f:
            data = bytearray(f.read())
        for _ in range(1 + n % 4):
            data[rng.randrange(len(data))] = rng.randrange(256)
        if n % 2:
            data = data[:rng.randrange(16, len(data))]
        path = os.path.join(mutated_dir, "%s-%d.fw3" % (stem, n))
        with open(path, "wb") as f:
            f.write(data)
        mutated.append(path)
        info = subprocess.run([a.fw3, "info", "--salvage", path], capture_output=True, timeout=60)
        if info.returncode in (0, 3) and re.search(rb"^ +1 +\S", info.stdout, re.M):
            readable.append(path)
    out, err, status = office.convert("pdf", mutated, os.path.join(mutated_dir, "pdf"))
    for path in readable:
        if not os.path.exists(os.path.join(mutated_dir, "pdf", os.path.basename(path)[:-4] + ".pdf")):
            fail(os.path.basename(path), "fw3 reads it, LibreOffice did not open it: %s" % err[-300:])

    # No input was changed.
    for doc, copy in zip(a.documents, paths):
        with open(doc, "rb") as f, open(copy, "rb") as g:
            if f.read() != g.read():
                fail(copy, "changed by opening it")

    # Removed, the memo is no longer read as Framework III.
    office.remove()
    memo = by_stem["memo"]
    outdir = os.path.join(work, "removed")
    _, err, _ = office.convert("txt:Text", [memo["path"]], outdir)
    text = os.path.join(outdir, memo["stem"] + ".txt")
    if "fw3 import" in err or (os.path.exists(text) and text_file_lines(text) == memo["expected"].text_lines()):
        fail("memo.fw3", "still opened as Framework III after unopkg remove")

    return finish(leftovers, "LibreOffice extension: %d documents (one of them damaged) opened in Writer and in "
                  "Calc, %d renamed, 3 exports, %d files that are no document, %d with bytes changed (%d readable); "
                  "removed again" % (len(docs) + 1, len(copies), len(files), len(mutated), len(readable)))


if __name__ == "__main__":
    sys.exit(main())
