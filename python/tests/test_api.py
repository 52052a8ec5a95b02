"""The package as Python code uses it: bad arguments and closed documents
raise one exception with a clear message, iterators read as they go and can
be left early, pandas frames hold the rows, help() explains."""

import gc
import os
import pathlib
import sys
import threading

import pytest

import fw3


@pytest.fixture
def outline(documents):
    with fw3.open(documents["outline"]) as doc:
        yield doc


@pytest.mark.parametrize("call, error, message", [
    (lambda d: fw3.open(42), TypeError, r"open\(\) takes a path \(str or os.PathLike\) or the document's bytes, not int"),
    (lambda d: fw3.open(None), TypeError, "not NoneType"),
    (lambda d: fw3.open(d / "missing.fw3"), FileNotFoundError, "no such document.*missing.fw3"),
    (lambda d: fw3.open(d), IsADirectoryError, "a directory"),
    (lambda d: fw3.open(d / "outline.fw3", encoding="klingon"), ValueError, "encoding must be .*klingon"),
    (lambda d: fw3.open(d / "outline.fw3", encoding="UTF-8"), ValueError, "encoding must be"),
    (lambda d: fw3.open(d / "outline.fw3", max_cells=0), ValueError, "max_cells must be a whole number from 1 up"),
    (lambda d: fw3.open(d / "outline.fw3", max_cells=2 ** 64), ValueError, "max_cells must be a whole number"),
    (lambda d: fw3.open(memoryview(b"abcdef")[::2]), ValueError, "bytes in one contiguous buffer"),
    (lambda d: fw3.open(d / "outline.fw3", max_cells="many"), TypeError, "max_cells must be an int"),
    (lambda d: fw3.open(d / "outline.fw3", salvage="yes"), TypeError, "incompatible function arguments"),
    (lambda d: fw3.convert(d / "outline.fw3", to="pdf"), ValueError, "to=pdf is no format: it must be one of text, html"),
    (lambda d: fw3.convert(d / "outline.fw3", to="html", width=80), ValueError, "for to=\"text\" only"),
    (lambda d: fw3.convert(d / "outline.fw3", to="text", width=-3), ValueError, "width must be 0 or more"),
    (lambda d: fw3.convert(d / "outline.fw3", to="text", width="wide"), TypeError, "width must be an int"),
    (lambda d: fw3.convert(d / "outline.fw3", to="html", bom=True), ValueError, "for to=\"csv\" only"),
    (lambda d: fw3.convert(d / "outline.fw3", to="csv", section=-1), ValueError, "section must be 1 or more"),
    (lambda d: fw3.convert(d / "outline.fw3", to="text", section=9), fw3.NotADocument, "there is no section 9"),
    (lambda d: fw3.convert(d / "outline.fw3", to="csv", section=1), fw3.Error, "section 1 is not a table section"),
    (lambda d: fw3.convert(d / "outline.fw3", output=3), TypeError, "output must be a path"),
    (lambda d: fw3.convert(d / "outline.fw3", encoding="nope"), ValueError, "encoding must be"),
    (lambda d: fw3.convert(d / "missing.fw3"), FileNotFoundError, "missing.fw3"),
    (lambda d: fw3.convert(d / "outline.fw3", to="text", output=d / "no" / "such" / "dir" / "x.txt"), OSError,
     "no/such/dir"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_bad_arguments_raise_one_clear_exception(tmp_path, documents, call, error, message):
    os.symlink(documents["outline"], tmp_path / "outline.fw3")
    with pytest.raises(error, match=message):
        call(tmp_path)


@pytest.mark.parametrize("index", [0, -1, 5, 10 ** 30])
def test_sections_out_of_range(outline, index):
    with pytest.raises((IndexError, TypeError)) as raised:
        outline.section(index)
    if raised.type is IndexError:
        assert str(raised.value) == "section %d is out of range: the document has 4 sections, 1 to 4" % index


@pytest.mark.parametrize("index, call, message", [
    (1, lambda s: s.rows(), "section 1 is a text section: rows\\(\\) reads spreadsheets and databases"),
    (1, lambda s: s.records(), "section 1 is a text section: records\\(\\) reads databases"),
    (2, lambda s: s.records(), "section 2 is a spreadsheet section: records\\(\\) reads databases"),
    (2, lambda s: s.paragraphs(), "section 2 is a spreadsheet section: paragraphs\\(\\) reads text sections"),
    (4, lambda s: s.paragraphs(), "section 4 is a database section: paragraphs\\(\\) reads text sections"),
    (1, lambda s: s.to_pandas(), "section 1 is a text section: to_pandas\\(\\) takes spreadsheets and databases"),
])
def test_a_reading_of_the_wrong_kind_of_section(outline, index, call, message):
    with pytest.raises(TypeError, match=message):
        call(outline.section(index))


@pytest.mark.parametrize("use", [
    lambda doc, s, it: doc.sections,
    lambda doc, s, it: doc.section(1),
    lambda doc, s, it: doc.encoding,
    lambda doc, s, it: doc.damage,
    lambda doc, s, it: s.text(),
    lambda doc, s, it: s.rows(),
    lambda doc, s, it: s.to_pandas(),
    lambda doc, s, it: doc.tables(),
    lambda doc, s, it: next(it),
])
def test_a_closed_document_refuses_everything(documents, use):
    doc = fw3.open(documents["composed"])
    section = next(s for s in doc.sections if s.name == "A sheet name longer than thirty-one characters")
    rows = section.rows()
    next(rows)
    doc.close()
    assert doc.closed
    with pytest.raises(ValueError, match="the document .*composed.fw3 is closed"):
        use(doc, section, rows)


def test_the_context_manager_closes_and_keeps_exceptions(documents):
    with pytest.raises(KeyError):
        with fw3.open(documents["memo"]) as doc:
            assert not doc.closed
            raise KeyError("mine")
    assert doc.closed
    assert "(closed)" in repr(doc)


def test_a_temporary_copy_of_bytes_goes_with_the_document(documents, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    doc = fw3.open(documents["outline"].read_bytes())
    assert len(list(tmp_path.iterdir())) == 1
    rows = doc.section(2).rows()
    doc.close()
    del rows
    gc.collect()
    assert list(tmp_path.iterdir()) == []
    fw3.convert(documents["outline"].read_bytes(), to="text")
    assert list(tmp_path.iterdir()) == []


def big_sheet(doc):
    return next(s for s in doc.sections if s.name == "A sheet name longer than thirty-one characters")


def test_rows_left_early_stop_the_reading(documents):
    with fw3.open(documents["composed"]) as doc:
        sheet = big_sheet(doc)
        before = threading.active_count()
        for _ in range(50):
            rows = sheet.rows()
            assert len(next(rows)) == 8
            del rows
        assert threading.active_count() == before
        # Two iterators of one section go on at once, each from the start.
        a, b = sheet.rows(), sheet.rows()
        first = [next(a) for _ in range(3000)] if sheet.size >= 3000 else list(a)
        assert [next(b) for _ in range(len(first))] == first
        assert len(list(a)) + len(first) == sheet.size
        assert next(a, "end") == "end"


def test_rows_iterate_while_other_threads_run(documents):
    """The reading thread hands rows over while Python threads run: eight
    threads each reading the whole sheet get the same rows."""
    with fw3.open(documents["composed"]) as doc:
        sheet = big_sheet(doc)
        want = list(sheet.rows())
        got = [None] * 8

        def read(i):
            got[i] = list(sheet.rows())
        threads = [threading.Thread(target=read, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert len(want) == sheet.size == 2500
        assert got == [want] * 8


def test_to_pandas_and_tables(documents):
    pandas = pytest.importorskip("pandas")
    # Its few letters outside ASCII read best as CP866; it was made in 437.
    with fw3.open(documents["composed"], encoding="437") as doc:
        tables = doc.tables()
        assert sorted(tables) == [s.index for s in doc.sections if s.kind != "text"]
        grown = next(s for s in doc.sections if s.name == "Q1/Q2 [draft]")
        frame = tables[grown.index]
        assert isinstance(frame, pandas.DataFrame)
        assert list(frame.columns) == [c.name for c in grown.columns] == ["A", "B", "C", "D", "E"]
        assert frame.shape == (grown.size, 5)
        assert frame.iloc[1].tolist()[:3] == ["Design", 4, 12000]
        rows = list(grown.rows())
        for i, row in enumerate(rows):
            assert [None if pandas.isna(v) else v for v in frame.iloc[i].tolist()] == row + [None] * (5 - len(row))
        contacts = tables[next(s.index for s in doc.sections if s.name == "Contacts")]
        assert list(contacts.columns) == ["Name", "Role", "Since"]
        assert contacts["Name"].tolist() == ["R. Jones", "S. Patel", "A. \u00c5berg"]
        assert contacts["Since"].tolist()[0] == 1988


def test_without_pandas_one_clear_error(documents, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    with fw3.open(documents["outline"]) as doc:
        with pytest.raises(ImportError, match="need pandas .*python3-pandas"):
            doc.section(2).to_pandas()
        with pytest.raises(ImportError, match="need pandas"):
            doc.tables()


def test_help_explains(capsys):
    help(fw3.open)
    text = capsys.readouterr().out
    for words in ["source", "encoding", "salvage", "max_cells", "fw3.NotADocument", "context manager"]:
        assert words in text
    assert "byte for byte" in fw3.convert.__doc__
    assert "fw3.open" in fw3.__doc__
    for name in ("rows", "records", "paragraphs", "text", "to_pandas"):
        assert len(getattr(fw3.Section, name).__doc__) > 40, name


def test_the_stubs_name_what_the_module_has():
    stubs = (pathlib.Path(fw3.__file__).parent / "__init__.pyi").read_text()
    for name in fw3.__all__:
        assert ("class %s" % name in stubs) or ("def %s(" % name in stubs) or ("%s:" % name in stubs), name
    for cls in (fw3.Document, fw3.Section, fw3.Paragraph, fw3.Column, fw3.Damage):
        for attr in dir(cls):
            if not attr.startswith("_"):
                assert "def %s(" % attr in stubs, "%s.%s" % (cls.__name__, attr)


@pytest.mark.skipif(bool(os.environ.get("FW3_SANITIZED")),
                    reason="UBSan takes pybind11's catch of a thread's forced unwind for a null reference")
def test_threads_still_reading_when_the_interpreter_ends(documents):
    """Daemon threads inside a reading (the GIL let go) as the interpreter
    ends are stopped there, and the process ends cleanly."""
    import subprocess
    script = """if True:
        import sys, threading, fw3
        doc = fw3.open(sys.argv[1])
        def convert():
            while True:
                fw3.convert(sys.argv[1], to="json")
        def rows():
            while True:
                for row in doc.sections[4].rows():
                    pass
        for work in [convert] * 4 + [rows] * 4:
            threading.Thread(target=work, daemon=True).start()
        rows = doc.sections[4].rows()
        next(rows)
        threading.Event().wait(0.2)
        sys.exit(0)
    """
    done = subprocess.run([sys.executable, "-c", script, str(documents["composed"])], capture_output=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), timeout=120)
    assert (done.returncode, done.stderr) == (0, b"")
