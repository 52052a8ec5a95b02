"""What the LibreOffice component does without LibreOffice: find the fw3
command, ask it what a file holds, have it write the OpenDocument package
of a document, and make that package one flat office:document for
LibreOffice's XML importer.

Nothing here imports uno, so the tests run it with any Python 3.
"""
import contextlib
import io
import os
import re
import shutil
import stat
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zipfile

# How long fw3 may take: reading the sections to tell what a file is, and
# writing a whole document. A run past that is stopped and counts as failed.
INFO_TIMEOUT = 30
CONVERT_TIMEOUT = 300

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
STYLE = "urn:oasis:names:tc:opendocument:xmlns:style:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
MEDIA_TYPES = {
    "odt": "application/vnd.oasis.opendocument.text",
    "ods": "application/vnd.oasis.opendocument.spreadsheet",
}
TABLE_KINDS = ("spreadsheet", "database")
DAMAGE_LINE = re.compile(r"damaged at byte (\d+): (.*?); wrote what could be read before it")


class Fw3Error(Exception):
    """fw3 could not read the file; the message says why."""


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


@contextlib.contextmanager
def fw3_command(package_dir=None, environ=os.environ):
    """find_fw3's command for the time of a with block, with the copy it
    may make removed at its end."""
    copies = []
    try:
        yield find_fw3(package_dir, environ, copies)
    finally:
        for copy in copies:
            shutil.rmtree(copy, True)


def find_fw3(package_dir=None, environ=os.environ, copies=None):
    """The fw3 command to run: $FW3 when set, then the one the extension
    carries (bin/ of the package, with the filter library and the office
    module beside it), then fw3 on the PATH. Where the package's cannot be
    made runnable, a copy is made, and its folder added to `copies` for
    the caller to remove (fw3_command does)."""
    tried = []
    given = environ.get("FW3")
    if given:
        if _executable(given):
            return given
        tried.append(given + " ($FW3)")
    if package_dir:
        bundled = os.path.join(package_dir, "bin", "fw3")
        if os.path.isfile(bundled):
            if not os.access(bundled, os.X_OK):
                # A package's files are unpacked without their modes: they
                # are given them where the user owns them (an extension of
                # the user's), else run from a copy (a shared one).
                try:
                    os.chmod(bundled, os.stat(bundled).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
                except OSError:
                    copy = _runnable_copy(os.path.dirname(bundled))
                    if copies is not None:
                        copies.append(copy)
                    bundled = os.path.join(copy, "fw3")
            if _executable(bundled):
                return bundled
        tried.append(os.path.join(package_dir, "bin", "fw3"))
    on_path = shutil.which("fw3", path=environ.get("PATH"))
    if on_path:
        return on_path
    tried.append("fw3 on the PATH")
    raise Fw3Error("the fw3 command is not found (looked for %s)" % ", ".join(tried))


def _runnable_copy(bin_dir):
    """A folder with a copy of bin_dir (fw3 with the filter library and the
    office module beside it) that the user may run."""
    copy = tempfile.mkdtemp(prefix="fw3-lo-bin-")
    for name in os.listdir(bin_dir):
        shutil.copyfile(os.path.join(bin_dir, name), os.path.join(copy, name))
        os.chmod(os.path.join(copy, name), 0o755)
    return copy


def _run(args, timeout):
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Fw3Error("fw3 took longer than %d s: stopped" % timeout)
    except OSError as e:
        raise Fw3Error("fw3 could not be run: %s" % e)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def _operand(path):
    """The document as fw3's operand: absolute, so that no name is taken
    for an option (fw3 has no "--")."""
    return os.path.abspath(path)


def _last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


class Info:
    """The sections of a document as `fw3 info` lists them: (index, type,
    name) each; `damage` is fw3's words for where a damaged document's
    reading stopped, or None."""

    def __init__(self, sections, damage):
        self.sections, self.damage = sections, damage

    def tables_only(self):
        return bool(self.sections) and all(kind in TABLE_KINDS for _, kind, _ in self.sections)


def parse_info(out):
    """The sections and the damage of `fw3 info`'s summary: its table of
    sections is read by the columns its line of dashes marks."""
    sections, damage, columns, header = [], None, None, False
    for line in out.splitlines():
        if line.startswith("damage: "):
            damage = line[len("damage: "):]
        elif line.startswith("section ") and " type " in line:
            header = True
        elif header and columns is None and line.startswith("-"):
            columns = [(m.start(), m.end()) for m in re.finditer(r"-+", line)]
        elif columns is not None:
            cells = [line[start:end if i < len(columns) - 1 else None].strip()
                     for i, (start, end) in enumerate(columns)]
            if len(cells) < 3 or not cells[0].isdigit():
                columns, header = None, False
                continue
            sections.append((int(cells[0]), cells[1], cells[2]))
    return Info(sections, damage)


def document_info(fw3, path):
    """The document's sections, or None when the file is no Framework III
    document with a section to show (fw3 finds no frame in it, or cannot
    read it at all). A damaged document counts when something of it can
    be read."""
    status, out, _ = _run([fw3, "info", "--salvage", _operand(path)], INFO_TIMEOUT)
    if status not in (0, 3):
        return None
    info = parse_info(out)
    return info if info.sections else None


def write_package(fw3, path, kind, out_dir):
    """Has fw3 write the document as an ODT or ODS ("odt", "ods") in
    out_dir; the path of the package and fw3's words for the damage (None
    when the document is whole). The code page is the one fw3 chooses
    (--encoding auto)."""
    target = os.path.join(out_dir, "document." + kind)
    status, _, err = _run([fw3, kind, "--salvage", "--encoding", "auto", "-o", target, _operand(path)],
                          CONVERT_TIMEOUT)
    if status < 0:
        raise Fw3Error("fw3 %s was ended by signal %d" % (kind, -status))
    if status not in (0, 3) or not os.path.isfile(target):
        raise Fw3Error(_last_line(err) or "fw3 %s ended with status %d" % (kind, status))
    damage = None
    if status == 3:
        m = DAMAGE_LINE.search(err)
        damage = "damaged at byte %s: %s" % (m.group(1), m.group(2)) if m else _last_line(err)
    return target, damage


def damage_note(damage):
    """The words the opened document shows about its damage."""
    return "This Framework III document is %s. What is shown is what could be read before the damage." % damage


# ---- The flat document ----

def _namespaces(data, into):
    for _, (prefix, uri) in ET.iterparse(_bytes_io(data), events=("start-ns",)):
        into.setdefault(prefix, uri)


def _bytes_io(data):
    return io.BytesIO(data)


def _q(ns, name):
    return "{%s}%s" % (ns, name)


def _rename_styles(tree_parts, clashes):
    """Gives the automatic styles of styles.xml that share a name with one
    of content.xml another name, and the references to them in styles.xml
    with it (its master pages are all that refer to them)."""
    renamed = {name: "fw3-styles-" + name for name in clashes}
    for part in tree_parts:
        for element in part.iter():
            for key, value in list(element.attrib.items()):
                local = key.rsplit("}", 1)[-1]
                if value in renamed and (local == "name" or local.endswith("-name")):
                    element.set(key, renamed[value])


def flat_document(package, note=None):
    """The ODF package (a path or bytes) as one flat office:document, as
    UTF-8 bytes; `note`, when given, is added as the document's last
    paragraph (a text) or as a last sheet of one cell (a spreadsheet)."""
    source = package if isinstance(package, str) else _bytes_io(package)
    with zipfile.ZipFile(source) as z:
        mimetype = z.read("mimetype").decode("ascii").strip()
        parts = {name: z.read(name) for name in ("content.xml", "styles.xml", "meta.xml", "settings.xml")
                 if name in z.namelist()}
    if "content.xml" not in parts:
        raise Fw3Error("the package has no content.xml")
    namespaces = {}
    for data in parts.values():
        _namespaces(data, namespaces)
    for prefix, uri in namespaces.items():
        if not re.fullmatch(r"ns\d+", prefix):
            ET.register_namespace(prefix, uri)
    roots = {name: ET.fromstring(data) for name, data in parts.items()}
    content, styles = roots["content.xml"], roots.get("styles.xml")

    def child(root, name):
        return None if root is None else root.find(_q(OFFICE, name))

    auto_content = child(content, "automatic-styles")
    auto_styles = child(styles, "automatic-styles")
    if auto_content is not None and auto_styles is not None:
        names = {e.get(_q(STYLE, "name")) for e in auto_content}
        clashes = {e.get(_q(STYLE, "name")) for e in auto_styles} & names - {None}
        if clashes:
            _rename_styles([auto_styles, child(styles, "master-styles")], clashes)

    document = ET.Element(_q(OFFICE, "document"))
    document.set(_q(OFFICE, "version"), content.get(_q(OFFICE, "version"), "1.2"))
    document.set(_q(OFFICE, "mimetype"), mimetype)
    document.extend(e for e in [child(roots.get("meta.xml"), "meta"), child(roots.get("settings.xml"), "settings"),
                                child(content, "scripts")] if e is not None)
    faces = ET.SubElement(document, _q(OFFICE, "font-face-decls"))
    seen = set()
    for root in (styles, content):
        decls = child(root, "font-face-decls")
        for face in (list(decls) if decls is not None else []):
            if face.get(_q(STYLE, "name")) not in seen:
                seen.add(face.get(_q(STYLE, "name")))
                faces.append(face)
    for e in (child(styles, "styles"),):
        if e is not None:
            document.append(e)
    automatic = ET.SubElement(document, _q(OFFICE, "automatic-styles"))
    for e in (auto_styles, auto_content):
        automatic.extend(list(e) if e is not None else [])
    master = child(styles, "master-styles")
    if master is not None:
        document.append(master)
    body = child(content, "body")
    if body is None:
        raise Fw3Error("the package's content.xml has no body")
    document.append(body)
    if note is not None:
        _add_note(body, note)
    return ET.tostring(document, encoding="utf-8", xml_declaration=True)


def _add_note(body, note):
    text = body.find(_q(OFFICE, "text"))
    if text is not None:
        ET.SubElement(text, _q(TEXT, "p")).text = note
        return
    sheets = body.find(_q(OFFICE, "spreadsheet"))
    if sheets is None:
        return
    table = ET.Element(_q(TABLE, "table"))
    table.set(_q(TABLE, "name"), _free_sheet_name(sheets, "Damage"))
    ET.SubElement(table, _q(TABLE, "table-column"))
    cell = ET.SubElement(ET.SubElement(table, _q(TABLE, "table-row")), _q(TABLE, "table-cell"))
    cell.set(_q(OFFICE, "value-type"), "string")
    ET.SubElement(cell, _q(TEXT, "p")).text = note
    # A sheet comes before the spreadsheet's closing elements (named
    # ranges, database ranges), as the schema orders them.
    position = len(sheets)
    for i, e in enumerate(sheets):
        if e.tag != _q(TABLE, "table") and any(s.tag == _q(TABLE, "table") for s in list(sheets)[:i]):
            position = i
            break
    sheets.insert(position, table)


def _free_sheet_name(sheets, wanted):
    taken = {t.get(_q(TABLE, "name")) for t in sheets.iter(_q(TABLE, "table"))}
    name, n = wanted, 2
    while name in taken:
        name, n = "%s (%d)" % (wanted, n), n + 1
    return name


def import_xml(fw3, path, kind):
    """The whole import without LibreOffice: the flat document of the
    file as `kind` ("odt" or "ods") and fw3's words for its damage."""
    with tempfile.TemporaryDirectory(prefix="fw3-lo-") as work:
        package, damage = write_package(fw3, path, kind, work)
        return flat_document(package, damage_note(damage) if damage else None), damage
