// An OpenDocument package: a ZIP archive whose first entry, stored, is the
// media type, followed by the XML files a libodfgen generator writes
// (content.xml, styles.xml, meta.xml, settings.xml, META-INF/manifest.xml),
// each deflated as it comes. The archive is written to a SpoolFile and
// copied to the output when complete.
#pragma once

#include <libodfgen/libodfgen.hxx>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/output.h"
#include "office/spool_file.h"

namespace fw3::cli::office {

class OdfPackage {
public:
    // `mediaType`: "application/vnd.oasis.opendocument.text" and the like.
    // Throws host::Error(kOutput).
    explicit OdfPackage(const char *mediaType);
    ~OdfPackage();
    OdfPackage(const OdfPackage &) = delete;
    OdfPackage &operator=(const OdfPackage &) = delete;

    // Gives the generator a handler for each file of the package; it
    // writes them one after the other when its document ends.
    void Attach(OdtGenerator &generator);
    void Attach(OdsGenerator &generator);
    // Closes the archive and copies it to `out`. Throws host::Error(kOutput)
    // when a file could not be written.
    void Finish(ByteSink &out);

    class Xml;

private:
    friend class Xml;
    void Open(const char *name, bool compressed);
    void Write(const char *data, size_t size);
    void Close();
    void Fail(const std::string &what);

    SpoolFile spool_;
    void *zip_ = nullptr;  // minizip's zipFile
    bool entryOpen_ = false;
    std::string error_;    // the first failure
    std::vector<std::unique_ptr<Xml>> files_;
};

}  // namespace fw3::cli::office
