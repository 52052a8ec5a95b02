#!/usr/bin/env python3
"""The office formats against their readers.

For every document (the examples and a large composed one, tests/office/
composed.py) it writes the ODT, the ODS and the XLSX with fw3 and checks:

  without LibreOffice
    - each package is a ZIP whose first entry is the stored media type, and
      every XML file of the ODF packages parses;
    - the ODS names its sheets as expected; the XLSX opens with openpyxl,
      with the expected sheets, the cells of `fw3 csv` (a number exactly
      where the text is a plain decimal number, shown with its decimals),
      the alignment and the attributes of spreadsheet cells, the widths;
  with LibreOffice (headless, a fresh profile, every conversion under a
    timeout)
    - `--convert-to txt` of the ODT gives the paragraphs' text: the section
      names, the paragraphs and the table cells, in order;
    - `--convert-to csv` of the ODS and of the XLSX, every sheet, gives the
      cells of `fw3 csv` (numbers compared as numbers) and the text sheet,
      its tabs kept;
    - the ODT saved again by Writer has every table as wide as its columns
      were written (not stretched to the page), at most 9 inches;
    - the ODS saved again by Calc as XLSX has the cells' alignment and
      attributes; the print (PDF, read with pdftotext) of the ODS and of
      the XLSX shows no ### (a number its column cannot show); the rows of
      the text sheet, as Calc saves them again, are tall enough for their
      paragraphs' lines.

It prints one line when everything holds and every difference otherwise.

  check_office.py --fw3 FW3 [--soffice soffice | --no-soffice] --work DIR DOC...
"""
import argparse
import csv
import io
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

import composed

MEDIA = {
    "odt": "application/vnd.oasis.opendocument.text",
    "ods": "application/vnd.oasis.opendocument.spreadsheet",
}
PLAIN_DECIMAL = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?")
TEXT_SHEET_CELL = 32000  # characters of a paragraph per cell of the text sheet
failures = []


def fail(where, what):
    failures.append("%s: %s" % (where, what))


def run(args, timeout=300, statuses=(0,), **kw):
    """The finished command; an exit status outside `statuses` raises."""
    done = subprocess.run(args, capture_output=True, timeout=timeout, **kw)
    if done.returncode not in statuses:
        raise subprocess.CalledProcessError(done.returncode, args, done.stdout, done.stderr)
    return done


def decimals(text):
    """The decimals a number cell of this text shows, or None: it stays text."""
    if not PLAIN_DECIMAL.fullmatch(text):
        return None
    digits = text.lstrip("-").replace(".", "").lstrip("0")
    if len(digits) > 15 or (text.startswith("-") and not digits):
        return None
    return len(text.split(".")[1]) if "." in text else 0


# ---- What a document holds, by fw3 json and fw3 csv ----

def paragraph_text(paragraph):
    """The paragraph as the office formats write it, and whether it is a
    page marker line."""
    text, marker = "", False
    for item in paragraph["content"]:
        if item.get("pageMarker"):
            marker = True
        elif item.get("tab"):
            text += "\t"
        elif item.get("lineBreak"):
            text += "\n"
        elif "text" in item and item.get("kind") != "marker":
            text += item["text"]
    return text.rstrip(" "), marker


def read_csv(text):
    return [row for row in csv.reader(io.StringIO(text, newline=""))]


def trimmed(rows):
    """Rows without trailing empty cells and without trailing empty rows."""
    out = []
    for row in rows:
        row = list(row)
        while row and row[-1] in ("", None):
            row.pop()
        out.append(row)
    while out and not out[-1]:
        out.pop()
    return out


class Expected:
    def __init__(self, fw3, doc, work, options=()):
        self.stem = os.path.splitext(os.path.basename(doc))[0]
        self.options = list(options)
        # A damaged document, salvaged, ends with exit status 3.
        self.statuses = (3,) if "--salvage" in self.options else (0,)
        self.json = json.loads(run([fw3, "json", doc] + self.options, statuses=self.statuses).stdout)
        csv_dir = os.path.join(work, self.stem + ".csv")
        self.tables = [s for s in self.json["sections"] if s["type"] != "text"]
        if self.tables:
            run([fw3, "csv", doc, "-o", csv_dir + "/"] + self.options, statuses=self.statuses)
        for t in self.tables:
            with open(os.path.join(csv_dir, "%s.%d.csv" % (self.stem, t["index"])), encoding="utf-8") as f:
                t["csv"] = read_csv(f.read())
        self.text_rows = []  # (text, heading)
        for s in self.json["sections"]:
            if s["type"] != "text":
                continue
            if s["name"]:
                self.text_rows.append((s["name"], True))
            for p in s["paragraphs"]:
                text, marker = paragraph_text(p)
                if marker and not text:
                    continue
                for start in range(0, max(len(text), 1), TEXT_SHEET_CELL):
                    self.text_rows.append((text[start:start + TEXT_SHEET_CELL], False))

    def sheet_rows(self):
        """Every sheet's rows, in order: the tables, then the text sheet."""
        sheets = [t["csv"] for t in self.tables]
        if self.text_rows or not self.tables:
            sheets.append([[text] for text, _ in self.text_rows])
        return sheets

    def text_lines(self, rows_as_lines=False):
        """The non-empty lines of the whole document as a text: a table's
        cells a line each, or with `rows_as_lines` its rows a line each,
        the cells separated by tabs (LibreOffice writes one or the other,
        by its version)."""
        lines = []
        for s in self.json["sections"]:
            if s["name"]:
                lines.append(s["name"])
            if s["type"] == "text":
                for p in s["paragraphs"]:
                    lines += paragraph_text(p)[0].split("\n")
            else:
                t = next(t for t in self.tables if t["index"] == s["index"])
                for band in odt_bands([c["width"] for c in t.get("columns", t.get("fields", []))]):
                    rows = [[row[i] for i in band if i < len(row)] for row in t["csv"]]
                    if rows_as_lines:
                        lines += ["\t".join(row) for row in rows]
                    else:
                        lines += [cell for row in rows for cell in row]
        return [line for line in lines if line.strip(" ")]


def odt_bands(widths, page=9.0):
    """The columns of each table of a table section in the ODT: all of them
    in one table when they fit a page turned to landscape (9 inches at 0.1
    inch a character), else bands of whole columns, the first column again
    in every band after the first when it takes at most half the page."""
    w = [max(x, 1) * 0.1 for x in widths] or [0.9]
    repeat = sum(w) > page + 1e-9 and len(w) > 1 and w[0] <= page / 2
    bands, c = [], 0
    while c < len(w):
        band = [0] if repeat and bands else []
        width = w[0] if band else 0.0
        while True:
            band.append(c)
            width += w[c]
            c += 1
            if c >= len(w) or width + w[c] > page + 1e-9:
                break
        bands.append(band)
    return bands


# ---- Checks without LibreOffice ----

def check_package(path, kind):
    with zipfile.ZipFile(path) as z:
        first = z.infolist()[0]
        if kind in MEDIA:
            if first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED or \
                    z.read("mimetype").decode() != MEDIA[kind]:
                fail(path, "the first entry is not the stored media type")
            for name in z.namelist():
                if name.endswith(".xml"):
                    try:
                        ET.fromstring(z.read(name))
                    except ET.ParseError as e:
                        fail(path, "%s does not parse: %s" % (name, e))
            manifest = z.read("META-INF/manifest.xml").decode()
            if "content.xml" not in manifest:
                fail(path, "the manifest does not list content.xml")
        return z.read("content.xml") if kind == "ods" else None


def check_ods_names(path, content, names):
    ns = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    found = [t.get(ns + "name") for t in ET.fromstring(content).iter(ns + "table")]
    if found != names:
        fail(path, "sheets %r, expected %r" % (found, names))


def same_cell(expected, actual):
    if expected == actual:
        return True
    try:
        return float(expected) == float(actual)
    except (TypeError, ValueError):
        return False


def compare_rows(where, expected, actual, as_numbers):
    expected, actual = trimmed(expected), trimmed(actual)
    if len(expected) != len(actual):
        fail(where, "%d rows, expected %d" % (len(actual), len(expected)))
    for r, (e_row, a_row) in enumerate(zip(expected, actual)):
        e_row, a_row = e_row + [""] * (len(a_row) - len(e_row)), a_row + [""] * (len(e_row) - len(a_row))
        for c, (e, a) in enumerate(zip(e_row, a_row)):
            ok = same_cell(e, a) if as_numbers and decimals(e) is not None else e == a
            if not ok:
                fail(where, "row %d column %d: %r, expected %r" % (r + 1, c + 1, a, e))
                return


def unescaped(text):
    """An XLSX string as a spreadsheet reads it: "_xHHHH_" is U+HHHH."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def check_xlsx(path, expected, names, widths):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    if wb.sheetnames != names:
        fail(path, "sheets %r, expected %r" % (wb.sheetnames, names))
        return
    for ws, rows, table in zip(wb.worksheets, expected.sheet_rows(), expected.tables + [None]):
        where = "%s [%s]" % (path, ws.title)
        actual = []
        for row in ws.iter_rows():
            values = []
            for cell in row:
                text = "" if cell.value is None else unescaped(str(cell.value))
                want = rows[cell.row - 1][cell.column - 1] \
                    if cell.row <= len(rows) and cell.column <= len(rows[cell.row - 1]) else ""
                d = decimals(want)
                if isinstance(cell.value, (int, float)):
                    want_format = "0." + "0" * d if d else "0"
                    if d is None or float(want) != cell.value or cell.number_format != want_format:
                        fail(where, "%s: the number %r (format %s) for %r" %
                             (cell.coordinate, cell.value, cell.number_format, want))
                    text = want
                elif cell.value is not None and d is not None and table is not None:
                    fail(where, "%s: %r is text, not a number" % (cell.coordinate, cell.value))
                values.append(text)
            actual.append(values)
        compare_rows(where, rows, actual, as_numbers=False)
        if table is not None:
            check_xlsx_looks(where, ws, table, widths.get(table["index"], []))


def check_xlsx_looks(where, ws, table, widths):
    for c, width in enumerate(widths):
        letter = ws.cell(row=1, column=c + 1).column_letter
        got = ws.column_dimensions[letter].width
        if not got or abs(got - width) > 1:
            fail(where, "column %s is %r wide, expected about %d" % (letter, got, width))
    if table["type"] != "spreadsheet":
        return
    align = {"left": "left", "right": "right", "center": "center"}
    for r, row in enumerate(table.get("rows", [])):
        for c, cell in enumerate(row):
            if cell is None or not cell.get("text"):
                continue
            x = ws.cell(row=r + 1, column=c + 1)
            attrs = cell["attributes"]
            if x.alignment.horizontal != align[cell["align"]] or bool(x.font.b) != (2 in attrs) or \
                    bool(x.font.i) != (3 in attrs) or (x.font.u == "single") != (4 in attrs):
                fail(where, "%s does not look as %r" % (x.coordinate, cell))
                return


# ---- Checks with LibreOffice ----

class Office:
    def __init__(self, soffice, work):
        self.soffice, self.work = soffice, work
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.profile = "file://" + os.path.join(os.path.abspath(work), "profile")

    def convert(self, to, files, outdir):
        os.makedirs(outdir, exist_ok=True)
        r = run([self.soffice, "--headless", "--norestore", "--nolockcheck",
                 "-env:UserInstallation=" + self.profile, "--convert-to", to, "--outdir", outdir] + files,
                timeout=600, env=self.env)
        return r.stdout.decode("utf-8", "replace")


def sheets_written(log):
    """The CSV file of each sheet, in order, per converted document."""
    out, current = {}, None
    for line in log.splitlines():
        # "convert IN -> OUT using ..." (LibreOffice 7) or "convert IN as a
        # Calc document using ..." (LibreOffice 25).
        m = re.match(r"convert (.*?) (->|as a \w+ document|using)", line)
        if m:
            current = os.path.basename(m.group(1))
            out[current] = []
        m = re.match(r"Writing sheet .* -> (.*)$", line)
        if m and current is not None:
            out[current].append(m.group(1))
    return out


def check_with_office(office, work, documents):
    odts = [d["odt"] for d in documents]
    office.convert("txt:Text", odts, os.path.join(work, "lo-txt"))
    for d in documents:
        path = os.path.join(work, "lo-txt", os.path.basename(d["odt"])[:-4] + ".txt")
        if not os.path.exists(path):
            fail(d["odt"], "LibreOffice did not open it")
            continue
        with open(path, encoding="utf-8-sig") as f:
            lines = [line.rstrip("\r") for line in f.read().split("\n") if line.strip(" \r")]
        expected = d["expected"].text_lines()
        if lines != expected and any("\t" in line for line in lines):
            # A table's rows as lines hold every cell, the empty ones too.
            lines = [line.rstrip("\t") for line in lines if line.strip(" \t")]
            expected = [line.rstrip("\t") for line in d["expected"].text_lines(rows_as_lines=True)
                        if line.strip(" \t")]
        if lines != expected:
            diff = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b), min(len(lines), len(expected)))
            fail(d["odt"], "line %d of the text is %r, expected %r (%d lines, expected %d)" %
                 (diff + 1, lines[diff] if diff < len(lines) else None,
                  expected[diff] if diff < len(expected) else None, len(lines), len(expected)))
    # Every sheet as CSV: UTF-8, comma, quote, cell contents as shown.
    to = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
    for kind in ("ods", "xlsx"):
        files = [d[kind] for d in documents]
        written = sheets_written(office.convert(to, files, os.path.join(work, "lo-" + kind)))
        for d in documents:
            sheets = written.get(os.path.basename(d[kind]))
            expected = d["expected"].sheet_rows()
            if sheets is None or len(sheets) != len(expected):
                fail(d[kind], "LibreOffice wrote %r sheets, expected %d" % (sheets, len(expected)))
                continue
            for path, rows in zip(sheets, expected):
                with open(path, encoding="utf-8") as f:
                    actual = read_csv(f.read())
                compare_rows("%s [%s]" % (d[kind], os.path.basename(path)), rows, actual, as_numbers=True)


ODF = {
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (ODF[prefix], local)


def inches(length):
    """An ODF length in inches."""
    m = re.fullmatch(r"(-?[0-9.]+)(in|cm|mm|pt)", length)
    return float(m.group(1)) / {"in": 1, "cm": 2.54, "mm": 25.4, "pt": 72}[m.group(2)]


def styles_of(root, family, properties, attribute):
    """The automatic styles of `family`: name -> the attribute of their
    properties element, in inches."""
    out = {}
    for s in root.iter(q("style:style")):
        if s.get(q("style:family")) == family:
            p = s.find(q(properties))
            if p is not None and p.get(q(attribute)):
                out[s.get(q("style:name"))] = inches(p.get(q(attribute)))
    return out


def odt_tables(content):
    """Each table of an ODT's content.xml: (its width, the sum of its
    columns' widths), in inches (None where not given)."""
    root = ET.fromstring(content)
    tables = styles_of(root, "table", "style:table-properties", "style:width")
    columns = styles_of(root, "table-column", "style:table-column-properties", "style:column-width")
    out = []
    for t in root.iter(q("table:table")):
        total = 0.0
        for c in t.iter(q("table:table-column")):
            total += columns.get(c.get(q("table:style-name")), 0.0) * int(c.get(q("table:number-columns-repeated"), 1))
        out.append((tables.get(t.get(q("table:style-name"))), total))
    return out


def check_odt_widths(office, work, documents):
    """Writer keeps the tables' widths: each table as Writer saves it again
    is as wide as the columns written, never stretched to the page, and no
    wider than a page's text (9 inches turned)."""
    office.convert("odt", [d["odt"] for d in documents], os.path.join(work, "lo-odt"))
    for d in documents:
        with zipfile.ZipFile(d["odt"]) as z:
            written = odt_tables(z.read("content.xml"))
        path = os.path.join(work, "lo-odt", os.path.basename(d["odt"]))
        with zipfile.ZipFile(path) as z:
            shown = odt_tables(z.read("content.xml"))
        if len(shown) != len(written):
            fail(d["odt"], "Writer has %d tables, %d were written" % (len(shown), len(written)))
            continue
        for i, ((_, columns), (width, _)) in enumerate(zip(written, shown)):
            if width is None or abs(width - columns) > 0.01 or width > 9.01:
                fail(d["odt"], "table %d is %s inches wide in Writer, its columns %.3f" % (i + 1, width, columns))
    # A table wider than the text is on a page turned to landscape, and
    # only such tables are.
    pdf_dir = os.path.join(work, "lo-pdf-odt")
    office.convert("pdf", [d["odt"] for d in documents], pdf_dir)
    for d in documents:
        with zipfile.ZipFile(d["odt"]) as z:
            wide = any(columns > 6.51 for _, columns in odt_tables(z.read("content.xml")))
        info = run(["pdfinfo", "-l", "-1", os.path.join(pdf_dir, os.path.basename(d["odt"])[:-4] + ".pdf")])
        sizes = re.findall(r"Page +\d+ size: +([0-9.]+) x ([0-9.]+)", info.stdout.decode())
        turned = sum(1 for w, h in sizes if float(w) > float(h))
        if wide != (turned > 0):
            fail(d["odt"], "%d of its %d pages are landscape, a table is%s wider than the text" %
                 (turned, len(sizes), "" if wide else " not"))


def text_sheet_heights(content):
    """The heights of the rows of an ODS content.xml's last sheet, in
    inches (None where not given)."""
    root = ET.fromstring(content)
    heights = styles_of(root, "table-row", "style:table-row-properties", "style:row-height")
    out = []
    for r in list(root.iter(q("table:table")))[-1].iter(q("table:table-row")):
        out += [heights.get(r.get(q("table:style-name")))] * int(r.get(q("table:number-rows-repeated"), 1))
    return out


def check_sheets_as_shown(office, work, documents):
    """What Calc shows of the workbooks: the look of the cells of the ODS
    as Calc saves it again as XLSX (alignment, attributes, widths), no cell
    reading ### in its print (a number too wide for its column), and rows
    of the text sheet tall enough for their lines."""
    for kind in ("ods", "xlsx"):
        files = [d[kind] for d in documents]
        pdf_dir = os.path.join(work, "lo-pdf-" + kind)
        office.convert("pdf", files, pdf_dir)
        again = os.path.join(work, "lo-again-" + kind)
        office.convert("ods" if kind == "xlsx" else "xlsx", files, again)
        for d in documents:
            stem = os.path.basename(d[kind])[:-len(kind) - 1]
            shown = run(["pdftotext", "-layout", os.path.join(pdf_dir, stem + ".pdf"), "-"]).stdout.decode()
            if "###" in shown:
                line = next(line for line in shown.splitlines() if "###" in line)
                fail(d[kind], "Calc shows ### for a number: %r" % line.strip())
            if kind == "ods":
                import openpyxl
                # The widths as Calc saves them are its own conversion, not
                # compared here: the XLSX fw3 writes has them (check_xlsx).
                wb = openpyxl.load_workbook(os.path.join(again, stem + ".xlsx"))
                for ws, table in zip(wb.worksheets, d["expected"].tables):
                    check_xlsx_looks("%s [%s] as Calc saves it" % (d[kind], ws.title), ws, table, [])
                text = wb.worksheets[-1]
                heights = [(text.row_dimensions[r + 1].height or 0) / 72 or None for r in range(text.max_row)]
            else:
                with zipfile.ZipFile(os.path.join(again, stem + ".ods")) as z:
                    heights = text_sheet_heights(z.read("content.xml"))
            check_row_heights(d[kind], heights, d["expected"])


def check_row_heights(where, heights, expected):
    """Each row of the text sheet is tall enough for its paragraph: a line's
    height (the least of the rows) for each line of it, a long line taking
    one for every 120 characters (the column is 80 wide), up to the 409
    points a row may have."""
    if not expected.text_rows:
        return
    line = min(h for h in heights if h)
    for r, (text, _) in enumerate(expected.text_rows):
        least = min(sum(max(1, -(-len(part) // 120)) for part in text.split("\n")) * line, 409 / 72)
        height = heights[r] if r < len(heights) and heights[r] else line
        if height < 0.9 * least:
            fail(where, "row %d of the text sheet is %.3f in tall, its text needs %.3f" % (r + 1, height, least))
            return


def sheet_names(doc_stem, expected=None):
    """The sheet names fw3 gives the documents checked here. The composed
    document cut in half ("cut") has the sheets of the tables before the
    cut, and the text sheet when any text was read."""
    if doc_stem == "cut":
        tables = sheet_names("composed")[:-1][:len(expected.tables)]
        return tables + (["Text"] if expected.text_rows or not expected.tables else [])
    names = {
        "memo": ["Text"], "budget": ["Budget 1991"], "addresses": ["Addresses"],
        "outline": ["Costs", "Contacts", "Text"],
        "composed": ["Q1_Q2 _draft_", "Edges", "Contacts", "history (2)", "Edges (2)",
                     "A sheet name longer than thirty", "Section 11", "Narrow", "Text"],
    }
    return names[doc_stem]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fw3", required=True)
    parser.add_argument("--soffice", default="soffice")
    parser.add_argument("--no-soffice", action="store_true")
    parser.add_argument("--work", required=True)
    parser.add_argument("documents", nargs="+")
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    docs = list(a.documents)
    description = os.path.join(a.work, "composed.json")
    with open(description, "w", encoding="utf-8") as f:
        json.dump(composed.composed(), f)
    composed_doc = os.path.join(a.work, "composed.fw3")
    run([a.fw3, "build", description, "-o", composed_doc])
    docs = [(doc, ()) for doc in docs] + [(composed_doc, ())]
    # The composed document cut in half, salvaged: the packages of what was
    # read before the damage open as those of whole documents do.
    with open(composed_doc, "rb") as f:
        whole = f.read()
    with open(os.path.join(a.work, "cut.fw3"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    docs.append((os.path.join(a.work, "cut.fw3"), ("--salvage",)))

    documents = []
    for doc, options in docs:
        e = Expected(a.fw3, doc, a.work, options)
        d = {"expected": e}
        for kind in ("odt", "ods", "xlsx"):
            d[kind] = os.path.join(a.work, "%s.%s" % (e.stem, kind))
            run([a.fw3, kind, doc, "-o", d[kind]] + e.options, statuses=e.statuses)
            content = check_package(d[kind], kind)
            if kind == "ods":
                check_ods_names(d[kind], content, sheet_names(e.stem, e))
        widths = {t["index"]: [c["width"] for c in t.get("columns", t.get("fields", []))] for t in e.tables}
        check_xlsx(d["xlsx"], e, sheet_names(e.stem, e), widths)
        documents.append(d)
    if not a.no_soffice:
        office = Office(a.soffice, a.work)
        check_with_office(office, a.work, documents)
        check_odt_widths(office, a.work, documents)
        check_sheets_as_shown(office, a.work, documents)

    if failures:
        for line in failures:
            print(line)
        print("%d differences" % len(failures))
        return 1
    print("office formats: %d documents (one of them salvaged) checked as ODT, ODS and XLSX%s" %
          (len(documents), "" if a.no_soffice else ", in LibreOffice too"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
