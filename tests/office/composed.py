"""A large document of every frame kind, as a description for `fw3 build`:
word frames with every kind of text item, spreadsheets (one that grows its
columns, names that are no valid sheet names or are taken twice, numbers
and texts that only look like numbers), databases, nested containers, and a
spreadsheet and a text large enough that nothing is kept by accident."""

# Cell texts at the edge of "a plain decimal number shown the same way".
EDGE_TEXTS = [
    "0", "0.5", "-12.50", "1234567", "123456789012345", "3.14159", "0.000001234",
    "007", "00.5", "-0", "-0.0", "1e5", "1,000", "+3", " 12", "12 ", ".5", "5.",
    "=SUM(A1:A2)", "1234567890123456", "12%", "$4", "1/2", "0x1F", "_x0041_",
]


def text_frame(name, paragraphs):
    frame = {"type": "text", "format": {"align": "left", "tabs": {"every": 8}}, "text": paragraphs}
    if name is not None:
        frame["name"] = name
    return frame


def rich_text():
    return [
        {"paragraph": {"align": "center", "tabs": {"every": 8}}},
        {"attributes": ["bold"]}, "Title & <subtitle> \"quoted\" 'single'", {"attributes": []},
        {"paragraph": {"align": "justify", "left": 4, "rightColumn": 60, "firstIndent": -2, "tabs": {"ruler": 65}}},
        "Indented ", {"attributes": ["italic"]}, "italic", {"attributes": []}, " and ",
        {"attributes": ["underline", "bold"]}, "bold underlined", {"attributes": []}, " words;",
        {"tab": True}, "after a tab,", {"hardSpace": True}, "a hard space, two  spaces and three   spaces.",
        {"special": True}, "A second line of the same paragraph.",
        {"paragraph": {"align": "right", "tabs": {"every": 8}}},
        "   three leading spaces, accents: caf\u00e9 \u00bd \u03a3 \u00e4\u00f6\u00fc",
        {"pageMarker": 2},
        {"embedded": "Embedded text after a page break."},
        {"paragraph": {"align": "left", "tabs": "none"}},
        {"paragraph": {"align": "left", "tabs": {"every": 5}}},
        "After an empty paragraph.", {"lineEnd": True},
    ]


def long_text(paragraphs):
    items = []
    for i in range(paragraphs):
        items.append({"paragraph": {"align": ["left", "right", "center", "justify"][i % 4], "left": i % 10,
                                    "tabs": {"every": 8}}})
        if i % 7 == 0:
            items += [{"attributes": ["bold"]}, "Paragraph %d" % i, {"attributes": []}]
        items.append(" words of the long text, number %d," % i)
        items += [{"tab": True}, "tabbed %d." % (i * 3)]
    items.append({"lineEnd": True})
    return items


def big_sheet(rows, columns):
    out = []
    for r in range(rows):
        row = []
        for c in range(columns):
            n = r * 7919 + c * 104729
            if n % 13 == 0:
                row.append(None)
            elif n % 5 == 0:
                row.append({"text": "item %d" % (n % 1000), "align": "center", "attributes": ["italic"]})
            elif n % 3 == 0:
                row.append({"number": "%d.%02d" % (n % 10000, n % 100)})
            else:
                row.append(n % 100000)
        out.append(row)
    return out


def composed():
    edge_rows = [[{"text": t}, {"text": t, "align": "right"}] for t in EDGE_TEXTS]
    return {
        "comment": "A large composed document of every frame kind (tests/office).",
        "frames": [
            {"type": "text", "name": "Letter", "rulers": [{"id": 65, "positions": [10, 30, 40]}],
             "format": {"align": "left", "tabs": {"every": 8}}, "text": rich_text()},
            {"type": "spreadsheet", "name": "Q1/Q2 [draft]", "widths": [14, 8, 8], "columns": 3,
             "rows": [["Phase", "Weeks", "Cost"], ["Design", 4, 12000],
                      ["Grown", 1, 2, 3, 4], ["After", {"blank": True}, None, "x", "y"]]},
            {"type": "spreadsheet", "name": "Edges", "widths": [24, 24], "rows": edge_rows},
            {"type": "container", "children": [
                text_frame(None, ["An unnamed frame inside a container.", {"lineEnd": True}]),
                {"type": "database", "name": "Contacts", "widths": [16, 14, 10],
                 "fields": ["Name", "Role", "Since"],
                 "records": [["R. Jones", "Lead", 1988], ["S. Patel", None, {"blank": True}],
                             ["A. \u00c5berg", "Finance", "0042"]]},
                {"type": "container", "children": [
                    {"type": "spreadsheet", "name": "history", "rows": [["reserved name"]]},
                    {"type": "spreadsheet", "name": "Edges", "rows": [["taken twice"]]},
                ]},
            ]},
            {"type": "spreadsheet", "name": "A sheet name longer than thirty-one characters",
             "widths": [10] * 8, "rows": big_sheet(2500, 8)},
            text_frame("Long text", long_text(400)),
            # One paragraph longer than an XLSX cell holds (32767 characters).
            text_frame("Very long paragraph", [("0123456789 " * 3100), {"lineEnd": True}]),
            {"type": "spreadsheet", "name": "", "rows": [["a sheet without a name"]]},
            # Numbers exactly as wide as their columns: shown whole, not ###.
            {"type": "spreadsheet", "name": "Narrow", "widths": [4, 3, 6, 1],
             "rows": [[{"number": "12.0"}, 999, {"number": "-12.50"}, 7]]},
        ],
    }
