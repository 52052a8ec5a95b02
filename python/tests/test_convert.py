"""fw3.convert() against the command: the same bytes for every format,
option and kind of document, to memory, to a file and to a folder; and
threads converting at once give what one gives."""

import concurrent.futures
import subprocess
import warnings

import pytest

import fw3
from conftest import COMMAND, fw3_command
from test_documents import ALL

FORMATS = ["text", "html", "md", "csv", "json", "info", "trace"]
# The command's note on standard error is a warning here (tested below).
FIRST_TABLE_ONLY = "ignore:.*wrote the first table section only"


def command(*args, stdin=None):
    done = subprocess.run([COMMAND, *map(str, args)], input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr.decode()


@pytest.mark.filterwarnings(FIRST_TABLE_ONLY)
@pytest.mark.parametrize("to", FORMATS)
@pytest.mark.parametrize("name", ALL)
def test_every_format_is_what_the_command_writes(documents, name, to):
    status, out, err = command(to, documents[name])
    if status == 0:
        assert fw3.convert(documents[name], to=to) == out
        assert fw3.convert(str(documents[name]), to) == out
    else:
        # memo has no table: CSV fails, with the command's reason.
        reason = err.strip().split(": ", 2)[-1]
        with pytest.raises(fw3.Error) as raised:
            fw3.convert(documents[name], to=to)
        assert str(raised.value) == "%s: %s" % (documents[name], reason)


@pytest.mark.filterwarnings(FIRST_TABLE_ONLY)
@pytest.mark.parametrize("name, to, options, args", [
    ("composed", "text", {"width": 100}, ["--width", "100"]),
    ("composed", "text", {"width": 0, "markup": True}, ["--width", "0", "--markup"]),
    ("outline", "text", {"section": 2}, ["--section", "2"]),
    ("composed", "html", {"section": 1}, ["--section", "1"]),
    ("outline", "csv", {"section": 4}, ["--section", "4"]),
    ("composed", "csv", {"spreadsheet": True}, ["--spreadsheet"]),
    ("composed", "csv", {"header": True, "bom": True}, ["--header", "--bom"]),
    ("addresses", "csv", {"database_header": False}, ["--no-header"]),
    ("german850", "json", {"encoding": "437"}, ["-e", "437"]),
    ("german850", "md", {"encoding": "IBM850"}, ["-e", "IBM850"]),
    ("composed", "json", {"max_cells": 10 ** 6}, ["--max-cells", str(10 ** 6)]),
])
def test_options_are_the_command_s(documents, name, to, options, args):
    assert fw3.convert(documents[name], to=to, **options) == fw3_command(to, *args, documents[name])


def test_too_many_cells_raise_too_large(documents):
    status, _, err = command("json", "--max-cells", "100", documents["composed"])
    assert status == 1 and "cells" in err
    with pytest.raises(fw3.TooLarge, match="composed.fw3: .*cells"):
        fw3.convert(documents["composed"], to="json", max_cells=100)
    with pytest.raises(fw3.TooLarge):
        fw3.open(documents["composed"], max_cells=100)


@pytest.mark.filterwarnings(FIRST_TABLE_ONLY)
@pytest.mark.parametrize("to", ["text", "html", "json", "csv"])
def test_bytes_convert_as_standard_input_does(documents, to):
    data = documents["outline"].read_bytes()
    assert fw3.convert(data, to=to) == fw3_command(to, "-", stdin=data)


@pytest.mark.parametrize("to", ["html", "json"])
def test_an_output_file_holds_what_the_command_writes(documents, tmp_path, to):
    ours, theirs = tmp_path / ("ours." + to), tmp_path / ("theirs." + to)
    assert fw3.convert(documents["composed"], to=to, output=ours) is None
    fw3_command(to, documents["composed"], "-o", theirs)
    assert ours.read_bytes() == theirs.read_bytes()
    # A second conversion replaces it whole.
    fw3.convert(documents["memo"], to=to, output=str(ours))
    assert ours.read_bytes() == fw3_command(to, documents["memo"])
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([ours.name, theirs.name])


def test_csv_into_a_folder_writes_one_file_per_table(documents, tmp_path):
    fw3.convert(documents["composed"], to="csv", output=str(tmp_path / "ours") + "/")
    fw3_command("csv", documents["composed"], "-o", str(tmp_path / "theirs") + "/")
    theirs = sorted(p.name for p in (tmp_path / "theirs").iterdir())
    assert len(theirs) > 2
    assert sorted(p.name for p in (tmp_path / "ours").iterdir()) == theirs
    for name in theirs:
        assert (tmp_path / "ours" / name).read_bytes() == (tmp_path / "theirs" / name).read_bytes()


def test_the_output_is_never_the_input(documents, copy_of):
    doc = copy_of(documents["memo"])
    before = doc.read_bytes()
    with pytest.raises(OSError, match="is the input itself"):
        fw3.convert(doc, to="text", output=doc)
    assert doc.read_bytes() == before


def test_a_damaged_document_converts_with_salvage_and_a_warning(damaged):
    with pytest.raises(fw3.DamagedDocument):
        fw3.convert(damaged, to="html")
    status, out, err = command("html", "--salvage", damaged)
    assert status == 3
    with pytest.warns(fw3.DamageWarning) as caught:
        assert fw3.convert(damaged, to="html", salvage=True) == out
    assert [str(w.message) for w in caught] == [err.strip()]


def test_the_first_table_only_is_written_with_a_note(documents):
    with pytest.warns(UserWarning, match="wrote the first table section only"):
        assert fw3.convert(documents["outline"], to="csv") == fw3_command("csv", documents["outline"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fw3.convert(documents["outline"], to="csv", section=2)


def test_threads_convert_what_one_converts(documents, tmp_path):
    """200 documents in 8 threads at once: each output as one thread
    alone writes it."""
    names = ["composed", "outline", "german850", "budget", "addresses", "memo"]
    jobs = [(documents[names[i % len(names)]], FORMATS[i % len(FORMATS)]) for i in range(200)]
    jobs = [(p, to) for p, to in jobs if not (to == "csv" and p == documents["memo"])]
    alone = [fw3.convert(p, to=to) for p, to in jobs]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            together = list(pool.map(lambda job: fw3.convert(job[0], to=job[1]), jobs))
    assert len(together) == len(alone) > 150
    assert together == alone


def members(data):
    """The files of a zip package but the workbook's creation time (XLSX):
    what two runs give alike (the zip's own times are those of the run)."""
    import io
    import zipfile
    package = zipfile.ZipFile(io.BytesIO(data))
    return {name: package.read(name) for name in package.namelist() if name != "docProps/core.xml"}


@pytest.mark.parametrize("to", ["odt", "ods", "xlsx"])
@pytest.mark.parametrize("name", ["composed", "outline", "german850"])
def test_office_formats_through_the_module_the_package_carries(documents, tmp_path, name, to):
    ours = fw3.convert(documents[name], to=to)
    fw3_command(to, documents[name], "-o", tmp_path / ("theirs." + to))
    theirs = (tmp_path / ("theirs." + to)).read_bytes()
    assert members(ours) == members(theirs)
    assert len(members(ours)) > 3
