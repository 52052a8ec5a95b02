"""The extension's Python part without LibreOffice (lo/extension/pythonpath/
fw3lo.py): reading fw3 info's summary, telling documents from other files,
finding fw3, and the flat document made of fw3's packages.

FW3_TEST_COMMAND names the fw3 of the build (its filter and office module
beside it, or FW3_FILTER set).
"""
import io
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "extension", "pythonpath"))
import fw3lo  # noqa: E402

FW3 = os.path.abspath(os.environ.get("FW3_TEST_COMMAND",
                                     os.path.join(ROOT, "build", "release", "tools", "fw3", "fw3")))
EXAMPLES = os.path.join(ROOT, "examples")
O, S, T, TB = fw3lo.OFFICE, fw3lo.STYLE, fw3lo.TEXT, fw3lo.TABLE


def q(ns, name):
    return "{%s}%s" % (ns, name)


class Temp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fw3lo-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data, mode=0o644):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path


class ParseInfo(unittest.TestCase):
    HEAD = "file: x\nsize: 1 bytes\n\nsection  type         name              size\n" \
           "-------  -----------  ----------------  ------------------\n"
    CASES = [
        ("one text", HEAD + "      1  text         Memo              9 paragraphs\n\n1 section\n",
         [(1, "text", "Memo")], None, False),
        ("a name with spaces and a wide size",
         HEAD + "      1  spreadsheet  Budget 1991 (Q1)  28 columns, 9 rows\n"
                "     12  database     A  b              5 fields, 6 records\n\n2 sections\n",
         [(1, "spreadsheet", "Budget 1991 (Q1)"), (12, "database", "A  b")], None, True),
        ("no name", HEAD + "      1  database                        2 fields, 2 records\n",
         [(1, "database", "")], None, True),
        ("damaged", HEAD + "      1  spreadsheet  Budget            28 columns, 2 rows\n\n1 section\n"
                           "damage: it ends early (at byte 1500; the sections above are what could be read)\n",
         [(1, "spreadsheet", "Budget")], "it ends early (at byte 1500; the sections above are what could be read)",
         True),
        ("text and tables", HEAD + "      1  text         A                 1 paragraph\n"
                                   "      2  spreadsheet  B                 1 columns, 1 rows\n",
         [(1, "text", "A"), (2, "spreadsheet", "B")], None, False),
        ("no table", "file: x\nsize: 0 bytes\n", [], None, False),
    ]

    def test_cases(self):
        for name, out, sections, damage, tables_only in self.CASES:
            with self.subTest(name):
                info = fw3lo.parse_info(out)
                self.assertEqual(info.sections, sections)
                self.assertEqual(info.damage, damage)
                self.assertEqual(info.tables_only(), tables_only)

    def test_the_examples_as_fw3_json_has_them(self):
        # The summary's columns as fw3 writes them now: each example's
        # sections have the types and names of fw3 json.
        for name in ("memo", "budget", "outline", "addresses"):
            with self.subTest(name):
                path = os.path.join(EXAMPLES, name + ".fw3")
                sections = json.loads(subprocess.run([FW3, "json", path], capture_output=True,
                                                     check=True).stdout)["sections"]
                info = fw3lo.document_info(FW3, path)
                self.assertEqual(info.sections, [(s["index"], s["type"], s["name"]) for s in sections])
                self.assertIsNone(info.damage)


class DocumentInfo(Temp):
    def test_files_that_are_no_document(self):
        rng = random.Random(5)
        cases = [("text.fw3", b"Dear Sir,\nthis is a letter.\n"), ("empty.fw3", b""),
                 ("noise.fw3", bytes(rng.randrange(256) for _ in range(2048))),
                 ("zeros.fw3", bytes(4096))]
        for name, data in cases:
            with self.subTest(name):
                self.assertIsNone(fw3lo.document_info(FW3, self.write(name, data)))
        self.assertIsNone(fw3lo.document_info(FW3, os.path.join(self.dir, "missing.fw3")))

    def test_a_cut_document_is_a_document_with_damage(self):
        with open(os.path.join(EXAMPLES, "outline.fw3"), "rb") as f:
            whole = f.read()
        info = fw3lo.document_info(FW3, self.write("cut.fw3", whole[:len(whole) * 2 // 3]))
        self.assertIsNotNone(info)
        self.assertTrue(info.sections)
        self.assertRegex(info.damage, r"at byte \d+")

    def test_a_name_like_an_option(self):
        with open(os.path.join(EXAMPLES, "memo.fw3"), "rb") as f:
            path = self.write("-o.fw3", f.read())
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            info = fw3lo.document_info(FW3, "-o.fw3")
        finally:
            os.chdir(cwd)
        self.assertEqual(info.sections, [(1, "text", "Memo")])
        self.assertTrue(os.path.exists(path))


class FindFw3(Temp):
    def bundle(self, mode):
        for name in ("fw3", "libfw3filter.so"):
            self.write(os.path.join("ext", "bin", name), b"#!/bin/sh\necho bundled\n", mode)
        return os.path.join(self.dir, "ext")

    def test_order(self):
        given = self.write("given/fw3", b"#!/bin/sh\n", 0o755)
        not_runnable = self.write("plain/fw3", b"#!/bin/sh\n", 0o644)
        on_path = self.write("path/fw3", b"#!/bin/sh\n", 0o755)
        ext = self.bundle(0o755)
        bundled = os.path.join(ext, "bin", "fw3")
        path = os.path.dirname(on_path)
        cases = [
            ("$FW3 first", {"FW3": given, "PATH": path}, ext, given),
            ("$FW3 not runnable: the package's", {"FW3": not_runnable, "PATH": path}, ext, bundled),
            ("the package's before the PATH", {"PATH": path}, ext, bundled),
            ("no package: the PATH", {"PATH": path}, None, on_path),
        ]
        for name, environ, package, want in cases:
            with self.subTest(name):
                self.assertEqual(fw3lo.find_fw3(package, environ), want)

    def test_none_found_says_where_it_looked(self):
        with self.assertRaises(fw3lo.Fw3Error) as e:
            fw3lo.find_fw3(os.path.join(self.dir, "ext"), {"FW3": "/nonexistent/fw3", "PATH": self.dir})
        message = str(e.exception)
        for place in ("/nonexistent/fw3", os.path.join(self.dir, "ext", "bin", "fw3"), "PATH"):
            self.assertIn(place, message)

    def test_unpacked_without_modes(self):
        ext = self.bundle(0o644)
        found = fw3lo.find_fw3(ext, {"PATH": ""})
        self.assertEqual(found, os.path.join(ext, "bin", "fw3"))
        self.assertTrue(os.stat(found).st_mode & stat.S_IXUSR)

    def test_a_shared_package_runs_from_a_copy(self):
        ext = self.bundle(0o644)
        real_chmod = os.chmod

        def refused(path, mode, *a, **k):
            if path.startswith(ext):
                raise PermissionError(1, "not the owner", path)
            return real_chmod(path, mode, *a, **k)

        fw3lo.os.chmod = refused
        try:
            with fw3lo.fw3_command(ext, {"PATH": ""}) as found:
                self.assertFalse(found.startswith(ext))
                self.assertEqual(sorted(os.listdir(os.path.dirname(found))), ["fw3", "libfw3filter.so"])
                self.assertEqual(subprocess.run([found], capture_output=True).stdout, b"bundled\n")
        finally:
            fw3lo.os.chmod = real_chmod
        # The copy is gone after use; the package is as it was.
        self.assertFalse(os.path.exists(os.path.dirname(found)))
        self.assertFalse(os.stat(os.path.join(ext, "bin", "fw3")).st_mode & stat.S_IXUSR)


def package(mimetype, content, styles):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("mimetype", mimetype)
        z.writestr("content.xml", content)
        z.writestr("styles.xml", styles)
    return out.getvalue()


NS = ('xmlns:office="%s" xmlns:style="%s" xmlns:text="%s" xmlns:table="%s"' % (O, S, T, TB))


class FlatDocument(Temp):
    def written(self, doc, kind):
        path, damage = fw3lo.write_package(FW3, os.path.join(EXAMPLES, doc), kind, self.dir)
        self.assertIsNone(damage)
        return path

    def test_the_packages_of_the_examples(self):
        for doc, kind in (("memo.fw3", "odt"), ("outline.fw3", "odt"), ("budget.fw3", "ods"),
                          ("outline.fw3", "ods")):
            with self.subTest(doc + " " + kind):
                path = self.written(doc, kind)
                flat = ET.fromstring(fw3lo.flat_document(path))
                with zipfile.ZipFile(path) as z:
                    content = ET.fromstring(z.read("content.xml"))
                    styles = ET.fromstring(z.read("styles.xml"))
                    # Where fw3 writes them with something in them.
                    first = [name for name, part in (("meta", "meta.xml"), ("settings", "settings.xml"))
                             if part in z.namelist() and ET.fromstring(z.read(part)).find(q(O, name)) is not None]
                self.assertEqual(flat.tag, q(O, "document"))
                self.assertEqual(flat.get(q(O, "mimetype")), fw3lo.MEDIA_TYPES[kind])
                has = {name: styles.find(q(O, name)) is not None for name in ("styles", "master-styles")}
                self.assertEqual([c.tag.split("}")[1] for c in flat],
                                 first + ["font-face-decls"] + ["styles"] * has["styles"] + ["automatic-styles"] +
                                 ["master-styles"] * has["master-styles"] + ["body"])
                self.assertEqual(ET.tostring(flat.find(q(O, "body"))),
                                 ET.tostring(content.find(q(O, "body"))))
                if has["master-styles"]:
                    self.assertEqual(ET.tostring(flat.find(q(O, "master-styles"))),
                                     ET.tostring(styles.find(q(O, "master-styles"))))
                names = [e.get(q(S, "name")) for e in flat.find(q(O, "automatic-styles"))]
                expected = [e.get(q(S, "name")) for root in (styles, content)
                            for e in (root.find(q(O, "automatic-styles")) or [])]
                self.assertEqual(names, expected)

    def test_clashing_automatic_styles(self):
        content = ('<office:document-content %s><office:automatic-styles>'
                   '<style:style style:name="P1" style:family="paragraph"/></office:automatic-styles>'
                   '<office:body><office:text><text:p text:style-name="P1">x</text:p></office:text>'
                   '</office:body></office:document-content>' % NS)
        styles = ('<office:document-styles %s><office:automatic-styles>'
                  '<style:page-layout style:name="P1"/><style:page-layout style:name="L2"/>'
                  '</office:automatic-styles><office:master-styles>'
                  '<style:master-page style:name="Standard" style:page-layout-name="P1"/>'
                  '<style:master-page style:name="Other" style:page-layout-name="L2"/>'
                  '</office:master-styles></office:document-styles>' % NS)
        flat = ET.fromstring(fw3lo.flat_document(package(fw3lo.MEDIA_TYPES["odt"], content, styles)))
        automatic = [e.get(q(S, "name")) for e in flat.find(q(O, "automatic-styles"))]
        self.assertEqual(len(set(automatic)), 3)
        self.assertIn("P1", automatic)
        masters = {m.get(q(S, "name")): m.get(q(S, "page-layout-name")) for m in flat.find(q(O, "master-styles"))}
        layout = [e for e in flat.find(q(O, "automatic-styles")) if e.tag == q(S, "page-layout")][0]
        self.assertEqual(masters["Standard"], layout.get(q(S, "name")))
        self.assertNotEqual(masters["Standard"], "P1")
        self.assertEqual(masters["Other"], "L2")
        self.assertEqual(flat.find(".//" + q(T, "p")).get(q(T, "style-name")), "P1")

    def test_the_damage_note(self):
        note = fw3lo.damage_note("damaged at byte 1500: it ends early")
        self.assertIn("damaged at byte 1500: it ends early", note)
        text = ET.fromstring(fw3lo.flat_document(self.written("outline.fw3", "odt"), note))
        paragraphs = list(text.find(q(O, "body")).find(q(O, "text")))
        self.assertEqual(paragraphs[-1].tag, q(T, "p"))
        self.assertEqual(paragraphs[-1].text, note)
        sheets = ET.fromstring(fw3lo.flat_document(self.written("outline.fw3", "ods"), note))
        tables = list(sheets.iter(q(TB, "table")))
        self.assertEqual([t.get(q(TB, "name")) for t in tables], ["Costs", "Contacts", "Text", "Damage"])
        self.assertEqual(tables[-1].find(".//" + q(T, "p")).text, note)
        # Sheets come before what closes the spreadsheet; a name taken is not given twice.
        content = ('<office:document-content %s><office:body><office:spreadsheet>'
                   '<table:table table:name="Damage"/><table:named-expressions/>'
                   '</office:spreadsheet></office:body></office:document-content>' % NS)
        styles = '<office:document-styles %s/>' % NS
        flat = ET.fromstring(fw3lo.flat_document(package(fw3lo.MEDIA_TYPES["ods"], content, styles), note))
        self.assertEqual([e.tag.split("}")[1] + ":" + (e.get(q(TB, "name")) or "")
                          for e in flat.find(q(O, "body")).find(q(O, "spreadsheet"))],
                         ["table:Damage", "table:Damage (2)", "named-expressions:"])


class WritePackage(Temp):
    def test_damage_as_fw3_says_it(self):
        with open(os.path.join(EXAMPLES, "budget.fw3"), "rb") as f:
            whole = f.read()
        cut = self.write("cut.fw3", whole[:1500])
        path, damage = fw3lo.write_package(FW3, cut, "ods", self.dir)
        self.assertTrue(zipfile.is_zipfile(path))
        err = subprocess.run([FW3, "info", "--salvage", cut], capture_output=True).stderr.decode()
        self.assertIn(damage, err)
        self.assertTrue(damage.startswith("damaged at byte 1500: "))

    def test_failures(self):
        slow = self.write("slow/fw3", b"#!/bin/sh\nexec sleep 30\n", 0o755)
        silent = self.write("silent/fw3", b"#!/bin/sh\nexit 1\n", 0o755)
        crashing = self.write("crashing/fw3", b"#!/bin/sh\necho half a line >&2\nkill -SEGV $$\n", 0o755)
        text = self.write("text.fw3", b"no document\n")
        saved = fw3lo.CONVERT_TIMEOUT
        fw3lo.CONVERT_TIMEOUT = 1
        try:
            cases = [("not a document", FW3, "no Framework III content found"),
                     ("too slow", slow, "took longer than 1 s"),
                     ("no words", silent, "ended with status 1"),
                     ("a crash", crashing, "was ended by signal 11"),
                     ("not there", os.path.join(self.dir, "none", "fw3"), "could not be run")]
            for name, command, words in cases:
                with self.subTest(name):
                    with self.assertRaises(fw3lo.Fw3Error) as e:
                        fw3lo.write_package(command, text, "odt", self.dir)
                    self.assertIn(words, str(e.exception))
        finally:
            fw3lo.CONVERT_TIMEOUT = saved

    def test_the_whole_import_leaves_no_file(self):
        before = set(os.listdir(tempfile.gettempdir()))
        xml, damage = fw3lo.import_xml(FW3, os.path.join(EXAMPLES, "memo.fw3"), "odt")
        self.assertIsNone(damage)
        self.assertEqual(ET.fromstring(xml).get(q(O, "mimetype")), fw3lo.MEDIA_TYPES["odt"])
        self.assertEqual({n for n in set(os.listdir(tempfile.gettempdir())) - before if n.startswith("fw3-lo-")},
                         set())


if __name__ == "__main__":
    unittest.main()
