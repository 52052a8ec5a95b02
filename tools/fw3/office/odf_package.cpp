/*
 * Writes the package's ZIP archive into a temporary file, one entry at a time, and copies it out
 * when complete. A generator calls the Xml handlers, which turn its elements into text and pass it
 * through Open, Write and Close to minizip. The first failure is kept in error_ and turns later
 * opens and writes into no-ops, until the constructor or Finish throws it. Finish must come after
 * the generator has ended its document, and may be called once.
 */
#include "office/odf_package.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "office/revenge_adaptor.h"

namespace fw3::cli::office {

using host::Error;

namespace {

struct PackageFile {
    OdfStreamType type;
    const char *name;
};
// The Xml handlers keep references to these entries, so the table must have static lifetime.
constexpr PackageFile kFiles[] = {
    {ODF_CONTENT_XML, "content.xml"},   {ODF_STYLES_XML, "styles.xml"},
    {ODF_META_XML, "meta.xml"},         {ODF_SETTINGS_XML, "settings.xml"},
    {ODF_MANIFEST_XML, "META-INF/manifest.xml"},
};

// What a file of a ZIP archive can hold without the 64-bit extensions.
constexpr uint64_t kMaxEntryBytes = 0xFFFFFFFFu;

// XML text, without the marks of verbatim properties.
void AppendEscaped(std::string &out, const char *text, bool attribute) {
    for (const char *p = text; *p != '\0'; ++p) {
        // The mark is dropped wherever it occurs. The step is one short of its length because the
        // loop's own ++p adds the last one.
        if (*p == kVerbatimMark[0] && std::string_view(p).substr(0, kVerbatimMark.size()) == kVerbatimMark) {
            p += kVerbatimMark.size() - 1;
            continue;
        }
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                // A quote has to be escaped only inside an attribute value, which startElement
                // delimits with quotes; in text it falls through and is copied.
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += *p;
        }
    }
}

}  // namespace

// One XML file of the package, written into its archive entry as the
// generator hands its elements over.
class OdfPackage::Xml : public OdfDocumentHandler {
public:
    Xml(OdfPackage &package, const PackageFile &file) : package_(package), file_(file) {}
    OdfStreamType type() const { return file_.type; }

    void startDocument() override {
        package_.Open(file_.name, true);
        buffer_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    void endDocument() override {
        Flush();
        package_.Close();
    }
    void startElement(const char *name, const librevenge::RVNGPropertyList &attributes) override {
        buffer_ += '<';
        buffer_ += name;
        librevenge::RVNGPropertyList::Iter i(attributes);
        for (i.rewind(); i.next();) {
            // An entry with a child holds a nested list of properties and has no single value to
            // write as an attribute.
            if (i.child() != nullptr) continue;
            buffer_ += ' ';
            buffer_ += i.key();
            buffer_ += "=\"";
            AppendEscaped(buffer_, i()->getStr().cstr(), true);
            buffer_ += '"';
        }
        buffer_ += '>';
        Written();
    }
    void endElement(const char *name) override {
        buffer_ += "</";
        buffer_ += name;
        buffer_ += '>';
        Written();
    }
    void characters(const librevenge::RVNGString &text) override {
        AppendEscaped(buffer_, text.cstr(), false);
        Written();
    }

private:
    void Written() {
        // Collects at least 65536 bytes before a write, so that minizip is not called for every
        // tag. endDocument writes what is left.
        if (buffer_.size() >= 1 << 16) Flush();
    }
    void Flush() {
        // Counted before writing: a total of exactly 4294967295 bytes still passes, one more
        // fails. After Fail the Write below does nothing, so the excess never enters the archive.
        bytes_ += buffer_.size();
        if (bytes_ > kMaxEntryBytes) package_.Fail(std::string(file_.name) + " is larger than 4 GiB");
        package_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    OdfPackage &package_;
    const PackageFile &file_;
    std::string buffer_;
    uint64_t bytes_ = 0;
};

OdfPackage::OdfPackage(const char *mediaType) {
    zip_ = zipOpen64(spool_.path().c_str(), APPEND_STATUS_CREATE);
    if (zip_ == nullptr) throw Error(Error::Kind::kOutput, "cannot create the package's temporary file");
    // The media type first, stored: what tells a reader the kind of package.
    Open("mimetype", false);
    Write(mediaType, std::char_traits<char>::length(mediaType));
    Close();
    for (const PackageFile &file : kFiles) files_.push_back(std::make_unique<Xml>(*this, file));
    // Open, Write and Close only record their failures; a failed media type entry surfaces here.
    if (!error_.empty()) throw Error(Error::Kind::kOutput, error_);
}

// Finish sets zip_ to null, so this closes only an archive that was never finished.
OdfPackage::~OdfPackage() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
}

// The generator receives plain pointers while files_ keeps ownership, so the package must live
// until the generator has written its document.
void OdfPackage::Attach(OdtGenerator &generator) {
    for (auto &xml : files_) generator.addDocumentHandler(xml.get(), xml->type());
}

void OdfPackage::Attach(OdsGenerator &generator) {
    for (auto &xml : files_) generator.addDocumentHandler(xml.get(), xml->type());
}

// Later failures are often consequences of the first, so the first message is the one kept.
void OdfPackage::Fail(const std::string &what) {
    if (error_.empty()) error_ = what;
}

void OdfPackage::Open(const char *name, bool compressed) {
    if (!error_.empty()) return;
    // minizip writes one entry at a time, so a second file may start only after Close.
    if (entryOpen_) return Fail("the generator wrote two files at once");
    zip_fileinfo info{};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        // tm_year counts from 1900, so 125 becomes 2025; the month stays zero-based, as minizip
        // expects it. If the local time cannot be had, the date fields stay zero.
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    // Deflated at zlib's fastest level: a large sheet's XML is mostly
    // repeated markup, which that level already takes to about a tenth.
    const int method = compressed ? Z_DEFLATED : 0, level = compressed ? Z_BEST_SPEED : 0;
    // The last argument leaves the 64-bit extensions off for the entry, which is why Xml::Flush
    // enforces kMaxEntryBytes.
    if (zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0) != ZIP_OK)
        return Fail(std::string("cannot write ") + name + " into the package");
    entryOpen_ = true;
}

void OdfPackage::Write(const char *data, size_t size) {
    if (!error_.empty() || !entryOpen_ || size == 0) return;
    if (zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) != ZIP_OK)
        Fail("cannot write the package's temporary file");
}

void OdfPackage::Close() {
    if (!entryOpen_) return;
    // Cleared before the result is known, so a failed close does not also count as an entry left
    // open.
    entryOpen_ = false;
    if (zipCloseFileInZip(zip_) != ZIP_OK) Fail("cannot write the package's temporary file");
}

void OdfPackage::Finish(ByteSink &out) {
    if (entryOpen_) Fail("the generator left a file of the package open");
    // Closing writes the archive's central directory, so it must come before the copy. It is done
    // even after an earlier failure, and zip_ is cleared before the throw so that the destructor
    // does not close it again.
    const int closed = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (error_.empty() && closed != ZIP_OK) Fail("cannot write the package's temporary file");
    if (!error_.empty()) throw Error(Error::Kind::kOutput, error_);
    spool_.CopyTo(out);
    out.Flush();
}

}  // namespace fw3::cli::office
