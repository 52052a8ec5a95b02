#include "office/odf_package.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "fw3host/errors.h"
#include "office/odf_xml.h"

namespace fw3::cli::office {

using host::Error;

namespace {

[[noreturn]] void Fail(const std::string &what) { throw Error(Error::Kind::kOutput, what); }

// What a file of a ZIP archive can hold without the 64-bit extensions.
constexpr uint64_t kMaxEntryBytes = 0xFFFFFFFFu;

}  // namespace

OdfPackage::OdfPackage(const char *mediaType) : mediaType_(mediaType) {
    zip_ = zipOpen64(spool_.path().c_str(), APPEND_STATUS_CREATE);
    if (zip_ == nullptr) Fail("cannot create the package's temporary file");
    // The media type first, stored: what tells a reader the kind of package.
    Open("mimetype", false);
    entry_.Write(mediaType_);
    Close();
}

OdfPackage::~OdfPackage() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
}

void OdfPackage::Open(const char *name, bool compressed) {
    zip_fileinfo info{};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    // Deflated at zlib's fastest level: a large sheet's XML is mostly
    // repeated markup, which that level already takes to about a tenth.
    const int method = compressed ? Z_DEFLATED : 0, level = compressed ? Z_BEST_SPEED : 0;
    if (zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0) != ZIP_OK)
        Fail(std::string("cannot write ") + name + " into the package");
    open_ = name;
    entry_.bytes = 0;
}

void OdfPackage::Close() {
    if (open_.empty()) return;
    const std::string name = std::move(open_);
    open_.clear();
    if (zipCloseFileInZip(zip_) != ZIP_OK) Fail("cannot write the package's temporary file");
    if (name != "mimetype") files_.push_back(name);
}

void OdfPackage::Entry::Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (package_.open_.empty()) Fail("a file of the package was written after its end");
    this->bytes += bytes.size();
    if (this->bytes > kMaxEntryBytes) Fail(package_.open_ + " is larger than 4 GiB");
    if (zipWriteInFileInZip(package_.zip_, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK)
        Fail("cannot write the package's temporary file");
}

ByteSink &OdfPackage::Begin(const char *name) {
    Close();
    Open(name, true);
    return entry_;
}

void OdfPackage::Finish(ByteSink &out) {
    Close();
    {
        Open("META-INF/manifest.xml", true);
        XmlWriter xml(entry_, true);
        xml.Start("manifest:manifest");
        xml.Attribute("xmlns:manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
        xml.Attribute("manifest:version", "1.2");
        xml.Start("manifest:file-entry");
        xml.Attribute("manifest:full-path", "/");
        xml.Attribute("manifest:version", "1.2");
        xml.Attribute("manifest:media-type", mediaType_);
        xml.End();
        for (const std::string &file : files_) {
            xml.Start("manifest:file-entry");
            xml.Attribute("manifest:full-path", file);
            xml.Attribute("manifest:media-type", "text/xml");
            xml.End();
        }
        xml.Finish();
    }
    Close();
    void *zip = zip_;
    zip_ = nullptr;
    if (zipClose(zip, nullptr) != ZIP_OK) Fail("cannot write the package's temporary file");
    spool_.CopyTo(out);
    out.Flush();
}

}  // namespace fw3::cli::office
