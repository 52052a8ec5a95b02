"""LibreOffice's way in to Framework III documents: the detection of the
two types (a document of tables only, which opens in Calc, and any other,
which opens in Writer) and the import filter of both.

fw3, run as a separate process, reads the document and writes it as an
OpenDocument package; fw3lo makes that package one flat office:document,
which is parsed into LibreOffice's own XML importer of the target
document. A fault of the reading stays in fw3's process.
"""
import os
import sys
import tempfile

import uno
import unohelper
from com.sun.star.document import XExtendedFilterDetection, XFilter, XImporter
from com.sun.star.lang import XInitialization, XServiceInfo

import fw3lo

EXTENSION_ID = "org.fw3filter.libreoffice"
DETECTION = "org.fw3filter.libreoffice.Detection"
IMPORT_FILTER = "org.fw3filter.libreoffice.ImportFilter"
TEXT_TYPE = "fw3_Framework_III_Text"
TABLES_TYPE = "fw3_Framework_III_Tables"
# The type of each filter: a filter the user picked in the Open dialog
# is kept for any Framework III document.
FILTER_TYPES = {"Framework III (Writer)": TEXT_TYPE, "Framework III (Calc)": TABLES_TYPE}
IMPORTERS = {"odt": "com.sun.star.comp.Writer.XMLOasisImporter",
             "ods": "com.sun.star.comp.Calc.XMLOasisImporter"}


def log(message):
    """One line in LibreOffice's output (its standard error)."""
    try:
        sys.stderr.write("fw3 import: %s\n" % message)
        sys.stderr.flush()
    except Exception:
        pass


def properties(descriptor):
    return {p.Name: p.Value for p in descriptor}


def package_dir(ctx):
    """The folder the extension is unpacked into, where it carries fw3."""
    try:
        provider = ctx.getByName("/singletons/com.sun.star.deployment.PackageInformationProvider")
        url = provider.getPackageLocation(EXTENSION_ID)
        if url:
            return uno.fileUrlToSystemPath(url)
    except Exception:
        pass
    here = globals().get("__file__")
    return os.path.dirname(os.path.abspath(here)) if here else None


class LocalFile:
    """The document as a file of this machine: the file itself where the
    URL names one (it is only read), else a temporary copy of the input
    stream, removed at the end."""

    def __init__(self, props):
        self.path, self.copy = None, None
        url = props.get("URL") or ""
        if url.startswith("file://"):
            path = uno.fileUrlToSystemPath(url)
            if os.path.isfile(path):
                self.path = path
                return
        stream = props.get("InputStream")
        if stream is None:
            raise fw3lo.Fw3Error("the document is neither a local file nor a stream")
        fd, self.copy = tempfile.mkstemp(prefix="fw3-lo-", suffix=".fw3")
        try:
            with os.fdopen(fd, "wb") as out:
                if hasattr(stream, "seek"):
                    stream.seek(0)
                while True:
                    count, data = stream.readBytes(None, 1 << 20)
                    if count <= 0:
                        break
                    out.write(data.value)
            if hasattr(stream, "seek"):
                stream.seek(0)
        except Exception:
            self.close()
            raise
        self.path = self.copy

    def close(self):
        if self.copy:
            try:
                os.unlink(self.copy)
            except OSError:
                pass
            self.copy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ServiceInfo(XServiceInfo):
    """XServiceInfo from the class's IMPLEMENTATION and SERVICES."""

    def getImplementationName(self):
        return self.IMPLEMENTATION

    def supportsService(self, name):
        return name in self.SERVICES

    def getSupportedServiceNames(self):
        return self.SERVICES


class Detection(unohelper.Base, XExtendedFilterDetection, ServiceInfo):
    IMPLEMENTATION, SERVICES = DETECTION, ("com.sun.star.document.ExtendedTypeDetection",)
    # Type detection asks once for each of the two types: the answer for
    # the last file asked about serves the second question.
    last = (None, None)

    def __init__(self, ctx):
        self.ctx = ctx

    def info(self, path):
        st = os.stat(path)
        key = (path, st.st_size, st.st_mtime_ns, st.st_ino)
        if Detection.last[0] == key:
            return Detection.last[1]
        with fw3lo.fw3_command(package_dir(self.ctx)) as fw3:
            info = fw3lo.document_info(fw3, path)
        Detection.last = (key, info)
        return info

    def detect(self, descriptor):
        props = properties(descriptor)
        try:
            with LocalFile(props) as local:
                if local.copy:
                    with fw3lo.fw3_command(package_dir(self.ctx)) as fw3:
                        info = fw3lo.document_info(fw3, local.path)
                else:
                    info = self.info(local.path)
        except Exception as e:
            log("%s: not detected: %s" % (props.get("URL", "a stream"), e))
            return "", descriptor
        if info is None:
            return "", descriptor
        asked = props.get("TypeName", "")
        if FILTER_TYPES.get(props.get("FilterName", "")) == asked:
            return asked, descriptor
        return (TABLES_TYPE if info.tables_only() else TEXT_TYPE), descriptor


class ImportFilter(unohelper.Base, XFilter, XImporter, XInitialization, ServiceInfo):
    IMPLEMENTATION, SERVICES = IMPORT_FILTER, ("com.sun.star.document.ImportFilter",)

    def __init__(self, ctx):
        self.ctx, self.document = ctx, None

    def initialize(self, args):
        pass

    def setTargetDocument(self, document):
        self.document = document

    def cancel(self):
        pass

    def filter(self, descriptor):
        props = properties(descriptor)
        where = props.get("URL") or "a stream"
        try:
            spreadsheet = self.document.supportsService("com.sun.star.sheet.SpreadsheetDocument")
            kind = "ods" if spreadsheet else "odt"
            with LocalFile(props) as local, fw3lo.fw3_command(package_dir(self.ctx)) as fw3:
                xml, damage = fw3lo.import_xml(fw3, local.path, kind)
            if damage:
                log("%s: %s; opened what could be read before it" % (where, damage))
            self.parse(xml, kind, where)
            if damage:
                self.warn(props, fw3lo.damage_note(damage))
            return True
        except Exception as e:
            # LibreOffice reports a failed filter as its general input/output error.
            log("%s: cannot be opened: %s" % (where, e))
            return False

    def warn(self, props, text):
        """The damage said in a message box too, where a person opens the
        document (not hidden, as a conversion's is, and with someone to
        ask: an interaction handler)."""
        if props.get("Hidden") or props.get("InteractionHandler") is None:
            return
        try:
            frame = props.get("Frame")
            parent = frame.getContainerWindow() if frame is not None else None
            toolkit = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.awt.Toolkit", self.ctx)
            box = toolkit.createMessageBox(parent, uno.Enum("com.sun.star.awt.MessageBoxType", "WARNINGBOX"),
                                           uno.getConstantByName("com.sun.star.awt.MessageBoxButtons.BUTTONS_OK"),
                                           "Damaged Framework III document", text)
            box.execute()
        except Exception as e:
            log("the damage could not be shown: %s" % e)

    def parse(self, xml, kind, where):
        """Parses the flat document into LibreOffice's XML importer of the
        target document. The importer is a fast SAX parser itself (as
        LibreOffice's own import libraries use it); where it takes the
        events of a SAX parser instead, as older versions' did, it is
        given to one as its document handler."""
        smgr = self.ctx.ServiceManager
        importer = smgr.createInstanceWithContext(IMPORTERS[kind], self.ctx)
        importer.setTargetDocument(self.document)
        source = uno.createUnoStruct("com.sun.star.xml.sax.InputSource")
        source.aInputStream = smgr.createInstanceWithArgumentsAndContext(
            "com.sun.star.io.SequenceInputStream", (uno.ByteSequence(xml),), self.ctx)
        source.sSystemId = where
        if importer.queryInterface(uno.getTypeByName("com.sun.star.xml.sax.XFastParser")) is not None:
            importer.parseStream(source)
            return
        parser = smgr.createInstanceWithContext("com.sun.star.xml.sax.Parser", self.ctx)
        parser.setDocumentHandler(importer)
        parser.parseStream(source)


g_ImplementationHelper = unohelper.ImplementationHelper()
for implementation in (Detection, ImportFilter):
    g_ImplementationHelper.addImplementation(implementation, implementation.IMPLEMENTATION, implementation.SERVICES)
