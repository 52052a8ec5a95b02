"""What the tests share: the fw3 command of the same build (FW3_COMMAND, or
build/release's), and a set of documents made once per run: the examples,
a composed one of every frame kind, one in code page 850, a damaged one (a
truncated copy) and a file that is no document."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.fw3"))
COMMAND = os.environ.get("FW3_COMMAND") or str(ROOT / "build" / "release" / "tools" / "fw3" / "fw3")

sys.path.insert(0, str(ROOT / "tests" / "office"))
from composed import composed  # noqa: E402


def fw3_command(*args, stdin=None, check=True):
    """The command's standard output (bytes); its exit status must be 0
    (or, with check=False, is not looked at)."""
    done = subprocess.run([COMMAND, *map(str, args)], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if check and done.returncode != 0:
        raise AssertionError("fw3 %s: exit %d: %s" % (" ".join(map(str, args)), done.returncode,
                                                        done.stderr.decode(errors="replace")))
    return done.stdout


def fw3_json(path, *options):
    out = subprocess.run([COMMAND, "json", *options, str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert out.returncode in (0, 3), out.stderr
    return json.loads(out.stdout)


def build(description, path, encoding="437"):
    source = path.with_suffix(".json")
    source.write_text(json.dumps(description))
    fw3_command("build", "-e", encoding, source, "-o", path)
    return path


GERMAN_850 = {"frames": [
    {"type": "text", "name": "Brief", "text": ["Gr\u00fc\u00dfe aus K\u00f6ln, sch\u00f6ne Gr\u00fc\u00dfe "
                                                "an S\u00f8ren und \u00c5se, \u00e4u\u00dferst m\u00fchsam. S\u00f8ren \u00d8rsted bor "
                                                "p\u00e5 \u00d8stergade; s\u00f8ndag g\u00e5r vi til N\u00f8rrebro "
                                                "og K\u00f8benhavn, fr\u00f8ken Bj\u00f8rg.",
                                                {"lineEnd": True}]},
    {"type": "database", "name": "Stra\u00dfen", "fields": ["Stra\u00dfe", "Nummer", "Stra\u00dfe"],
     "records": [["Hauptstra\u00dfe", 5, "S\u00f8ndergade"], ["Gro\u00dfe Allee", "12a", None]]},
]}


@pytest.fixture(scope="session")
def documents(tmp_path_factory):
    """name -> path of every test document that reads whole."""
    work = tmp_path_factory.mktemp("documents")
    docs = {p.stem: p for p in EXAMPLES}
    docs["composed"] = build(composed(), work / "composed.fw3")
    docs["german850"] = build(GERMAN_850, work / "german850.fw3", encoding="850")
    return docs


@pytest.fixture(scope="session")
def damaged(documents, tmp_path_factory):
    """A copy of the composed document cut in the middle of its large
    spreadsheet: readable only with salvage."""
    path = tmp_path_factory.mktemp("damaged") / "cut.fw3"
    data = documents["composed"].read_bytes()
    path.write_bytes(data[: len(data) // 3])
    return path


@pytest.fixture(scope="session")
def not_a_document(tmp_path_factory):
    path = tmp_path_factory.mktemp("other") / "notes.fw3"
    path.write_bytes(b"Shopping list\r\n- bread\r\n- milk\r\n" * 40)
    return path


@pytest.fixture
def copy_of(tmp_path):
    def copy(path, name=None):
        target = tmp_path / (name or pathlib.Path(path).name)
        shutil.copyfile(path, target)
        return target
    return copy
