"""Documents read through fw3.open() against what the command says of them:
`fw3 json` for the sections, paragraphs, cells and records, `fw3 text
--width 0` for the texts, `fw3 info` for the code page, and the workbook
`fw3 ods` writes for which cells are numbers."""

import math
import xml.etree.ElementTree as ET
import zipfile

import pytest

import fw3
from conftest import fw3_command, fw3_json

ALL = ["addresses", "budget", "memo", "outline", "composed", "german850"]


def json_text(item):
    if "text" in item:
        return item["text"]
    if item.get("tab"):
        return "\t"
    if item.get("lineBreak"):
        return "\n"
    return ""


def json_value(text):
    """A cell of `fw3 json` as rows() must give it, but for its type."""
    return None if text is None or text == "" else text


def same_value(value, text):
    """value (from rows()) is the json cell text: the same str, or a
    number of the same value."""
    text = json_value(text)
    if text is None or isinstance(value, str) or value is None:
        return value == text
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isclose(value, float(text))


@pytest.fixture(scope="module")
def read(documents):
    """name -> (Document, fw3 json of it), opened once."""
    opened = {}
    for name, path in documents.items():
        opened[name] = (fw3.open(path), fw3_json(path))
    yield opened
    for doc, _ in opened.values():
        doc.close()


@pytest.mark.parametrize("name", ALL)
def test_sections_are_those_of_fw3_json(read, name):
    doc, expected = read[name]
    assert [s.index for s in doc.sections] == [s["index"] for s in expected["sections"]]
    for section, want in zip(doc.sections, expected["sections"]):
        assert (section.kind, section.name) == (want["type"], want["name"])
        items = want.get("paragraphs", want.get("rows", want.get("records")))
        assert section.size == len(items)
        columns = want.get("columns", want.get("fields", []))
        assert [(c.name, c.width) for c in section.columns] == [(c["name"], c["width"]) for c in columns]
        assert doc.section(section.index).index == section.index
    assert doc.encoding == expected["encoding"]
    assert doc.damage is None
    assert doc.file_size == expected["file"]["size"]


@pytest.mark.parametrize("name", ALL)
def test_paragraphs_are_those_of_fw3_json(read, name):
    doc, expected = read[name]
    for section, want in zip(doc.sections, expected["sections"]):
        if section.kind != "text":
            continue
        got = list(section.paragraphs())
        assert len(got) == len(want["paragraphs"])
        for paragraph, p in zip(got, want["paragraphs"]):
            assert paragraph.alignment == p["align"]
            assert (paragraph.left, paragraph.right, paragraph.first_line) == (
                p["indents"]["left"], p["indents"]["right"], p["indents"]["firstLine"])
            assert paragraph.margins == (p["margins"]["left"], p["margins"]["right"])
            assert paragraph.tab_stops == p["tabStops"]
            assert paragraph.page_marker == any(i.get("pageMarker") for i in p["content"])
            assert paragraph.text == "".join(json_text(i) for i in p["content"])
            # The runs make up the text, and give each character of a
            # json run that run's attributes.
            assert "".join(text for text, _ in paragraph.runs) == paragraph.text
            got_attributes = [a for text, a in paragraph.runs for _ in text]
            want_attributes = [tuple(i.get("attributes", ())) if "text" in i else None
                               for i in p["content"] for _ in json_text(i)]
            assert [g for g, w in zip(got_attributes, want_attributes) if w is not None] == \
                [w for w in want_attributes if w is not None]


@pytest.mark.parametrize("name", ALL)
def test_rows_and_records_are_those_of_fw3_json(read, name):
    doc, expected = read[name]
    for section, want in zip(doc.sections, expected["sections"]):
        if section.kind == "spreadsheet":
            rows = list(section.rows())
            assert len(rows) == len(want["rows"])
            for row, cells in zip(rows, want["rows"]):
                assert len(row) == len(cells)
                for value, cell in zip(row, cells):
                    assert same_value(value, None if cell is None else cell["text"]), (value, cell)
        elif section.kind == "database":
            names = [f["name"] for f in want["fields"]]
            records = list(section.records())
            rows = list(section.rows())
            assert len(records) == len(rows) == len(want["records"])
            for record, row, r in zip(records, rows, want["records"]):
                assert len(record) == len(names)
                assert list(record.values()) == row
                for value, text in zip(row, r["fields"]):
                    assert same_value(value, text), (value, text)


def test_a_name_two_fields_share_is_told_apart(read):
    doc, _ = read["german850"]
    streets = doc.sections[1]
    assert list(streets.records())[0] == {"Stra\u00dfe": "Hauptstra\u00dfe", "Nummer": 5,
                                          "Stra\u00dfe (2)": "S\u00f8ndergade"}


def ods_sheets(path, tmp_path):
    """The sheets of `fw3 ods`: each a list of rows, each cell None, a
    float for a number cell, or True for a text cell."""
    table = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    office = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
    out = tmp_path / "book.ods"
    fw3_command("ods", path, "-o", out)
    root = ET.fromstring(zipfile.ZipFile(out).read("content.xml"))
    sheets = []
    for sheet in root.iter(table + "table"):
        rows = []
        for row in sheet.iter(table + "table-row"):
            cells = []
            for cell in row:
                kind = cell.get(office + "value-type")
                value = float(cell.get(office + "value")) if kind == "float" else (True if kind else None)
                cells += [value] * min(int(cell.get(table + "number-columns-repeated", "1")), 1024)
            while cells and cells[-1] is None:
                cells.pop()
            rows += [cells] * min(int(row.get(table + "number-rows-repeated", "1")), 1024)
        while rows and not rows[-1]:
            rows.pop()
        sheets.append(rows)
    return sheets


@pytest.mark.parametrize("name", ALL)
def test_numbers_are_where_the_workbook_has_numbers(documents, read, name, tmp_path):
    doc, _ = read[name]
    sheets = ods_sheets(documents[name], tmp_path)
    tables = [s for s in doc.sections if s.kind != "text"]
    assert len(sheets) >= len(tables)
    for section, sheet in zip(tables, sheets):
        rows = [list(r) for r in section.rows()]
        if section.kind == "database":
            sheet = sheet[1:]  # the field names' row
        for row in rows:
            while row and row[-1] is None:
                row.pop()
        while rows and not rows[-1]:
            rows.pop()
        assert len(rows) == len(sheet), section
        for row, want in zip(rows, sheet):
            assert len(row) == len(want), (section, row, want)
            for value, cell in zip(row, want):
                if isinstance(cell, float):
                    assert isinstance(value, (int, float)) and value == cell, (value, cell)
                else:
                    assert (value is None) == (cell is None) and not isinstance(value, (int, float)), (value, cell)


# The texts at the edge of a number, and the value each gives.
EDGE_VALUES = {
    "0": 0, "0.5": 0.5, "-12.50": -12.5, "1234567": 1234567, "123456789012345": 123456789012345,
    "3.14159": 3.14159, "0.000001234": 0.000001234, "007": "007", "00.5": "00.5", "-0": "-0", "-0.0": "-0.0",
    "1e5": "1e5", "1,000": "1,000", "+3": "+3", " 12": " 12", "12 ": "12 ", ".5": ".5", "5.": "5.",
    "=SUM(A1:A2)": "=SUM(A1:A2)", "1234567890123456": "1234567890123456", "12%": "12%", "$4": "$4",
    "1/2": "1/2", "0x1F": "0x1F", "_x0041_": "_x0041_",
}


def test_cell_values_at_the_edge_of_a_number(read):
    doc, _ = read["composed"]
    edges = next(s for s in doc.sections if s.name == "Edges")
    rows = list(edges.rows())
    want = [(type(v), v) for v in EDGE_VALUES.values()]
    # The second column holds the same texts, aligned right.
    assert [(type(r[0]), r[0]) for r in rows] == want
    assert [(type(r[1]), r[1]) for r in rows] == want


@pytest.mark.parametrize("name", ALL)
def test_text_is_that_of_fw3_text_width_0(read, documents, name):
    doc, _ = read[name]
    for section in doc.sections:
        whole = fw3_command("text", "--width", "0", "--section", section.index, documents[name]).decode()
        heading, _, body = whole.partition("\n")
        assert heading.startswith("=== [%d] " % section.index)
        assert section.text() == body


@pytest.mark.parametrize("name, encoding, sureness", [
    ("memo", "auto", "default"),
    ("german850", "auto", "sure"),
    ("composed", "auto", "likely"),  # a few letters outside ASCII, read best as CP866
    ("german850", "850", "given"),
    ("german850", "CP437", "given"),
])
def test_the_code_page_and_how_it_was_chosen(documents, name, encoding, sureness):
    info = fw3_command("info", "-e", encoding, documents[name]).decode()
    line = next(l for l in info.splitlines() if l.startswith("encoding: "))
    with fw3.open(documents[name], encoding=encoding) as doc:
        assert line == "encoding: %s (%s)" % (doc.encoding, doc.encoding_reason)
        assert doc.encoding_sureness == sureness
        assert doc.sections[0].name == fw3_json(documents[name], "-e", encoding)["sections"][0]["name"]


def test_bytes_read_as_the_file_does(documents):
    path = documents["composed"]
    with fw3.open(path) as by_path, fw3.open(path.read_bytes()) as by_bytes, \
            fw3.open(memoryview(bytearray(path.read_bytes()))) as by_view:
        for other in (by_bytes, by_view):
            assert [repr(s) for s in other.sections] == [repr(s) for s in by_path.sections]
            assert [list(s.rows()) for s in other.sections if s.kind != "text"] == \
                [list(s.rows()) for s in by_path.sections if s.kind != "text"]
        assert by_bytes.name == "<bytes>"


def test_a_damaged_document_raises_or_is_salvaged_as_fw3_json_says(damaged):
    with pytest.raises(fw3.DamagedDocument, match="cut.fw3: .*damaged"):
        fw3.open(damaged)
    expected = fw3_json(damaged, "--salvage")
    with fw3.open(damaged, salvage=True) as doc:
        assert doc.damage is not None
        assert (doc.damage.offset, doc.damage.message) == (expected["damage"]["offset"],
                                                           expected["damage"]["message"])
        assert str(doc.damage) == "damaged at byte %d: %s" % (doc.damage.offset, doc.damage.message)
        assert [(s.index, s.kind, s.name) for s in doc.sections] == \
            [(s["index"], s["type"], s["name"]) for s in expected["sections"]]
        last = doc.sections[-1]
        want = expected["sections"][-1]
        rows = list(last.rows())
        assert last.size == len(rows) == len(want["rows"])
        assert all(same_value(v, None if c is None else c["text"]) for r, w in zip(rows, want["rows"])
                   for v, c in zip(r, w))


@pytest.mark.parametrize("content", [b"Shopping list\r\n- bread\r\n" * 40, b"", b"{\"frames\": []}\n"], ids=["text", "empty", "json"])
def test_what_is_no_document_raises_not_a_document(tmp_path, content):
    path = tmp_path / "other.fw3"
    path.write_bytes(content)
    with pytest.raises(fw3.NotADocument, match="other.fw3: "):
        fw3.open(path)
    with pytest.raises(fw3.NotADocument, match="<bytes>: "):
        fw3.open(content)
    assert issubclass(fw3.NotADocument, fw3.Error)
