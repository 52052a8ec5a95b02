"""Framework III documents (.fw3) from Python, read by the fw3 host library.

    >>> import fw3
    >>> with fw3.open("examples/outline.fw3") as doc:
    ...     for section in doc.sections:
    ...         print(section.index, section.kind, section.name)
    ...     contacts = doc.section(4).to_pandas()
    >>> fw3.convert("examples/memo.fw3", to="html", output="memo.html")

fw3.open() gives a Document: its sections, the code page its texts are read
in (encoding, encoding_sureness) and, for a damaged document opened with
salvage=True, where and why (damage). Each Section gives its text(), its
paragraphs(), its rows() or records() (iterators that read as they go, in
the same memory for a table of any size) and to_pandas(). fw3.convert()
writes what the fw3 command writes, byte for byte.

Errors are exceptions: fw3.NotADocument, fw3.DamagedDocument, fw3.TooLarge
(all fw3.Error), FileNotFoundError and OSError, ValueError and TypeError for
bad arguments. The reading lets go of the GIL: threads convert in parallel.
"""

from ._fw3 import (  # noqa: F401
    FORMATS,
    Column,
    Damage,
    DamagedDocument,
    DamageWarning,
    Document,
    Error,
    NotADocument,
    Paragraph,
    Section,
    TooLarge,
    convert,
    open,
)

__all__ = [
    "FORMATS", "Column", "Damage", "DamagedDocument", "DamageWarning", "Document", "Error", "NotADocument",
    "Paragraph", "Section", "TooLarge", "convert", "open",
]


def _pandas():
    try:
        import pandas
    except ImportError as e:
        raise ImportError("fw3: to_pandas() and tables() need pandas (Debian: apt-get install python3-pandas)") from e
    return pandas


def _to_pandas(self):
    """The table as a pandas.DataFrame: a spreadsheet under its column
    letters, a database under its field names, the values as rows() gives
    them (short rows filled with None). TypeError for a text section;
    ImportError when pandas is not installed."""
    if self.kind == "text":
        raise TypeError("section %d is a text section: to_pandas() takes spreadsheets and databases" % self.index)
    pandas = _pandas()
    names = [c.name for c in self.columns]
    width = len(names)
    rows = []
    for row in self.rows():
        if len(row) < width:
            row.extend([None] * (width - len(row)))
        rows.append(row)
    return pandas.DataFrame(rows, columns=names)


def _tables(self):
    """Every spreadsheet and database of the document as a pandas.DataFrame,
    in a dict by section index (see Section.to_pandas)."""
    _pandas()
    return {s.index: s.to_pandas() for s in self.sections if s.kind != "text"}


Section.to_pandas = _to_pandas
Document.tables = _tables
