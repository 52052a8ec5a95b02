// An OpenDocument package: a ZIP archive whose first entry, stored, is the
// media type, followed by the XML files, each deflated as it is written, and
// the manifest that lists them. The archive is made in a SpoolFile and
// copied to the output when complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "office/spool_file.h"

namespace fw3::cli::office {

class OdfPackage {
public:
    // `mediaType`: "application/vnd.oasis.opendocument.text" and the like.
    // Every failure throws host::Error(kOutput).
    explicit OdfPackage(const char *mediaType);
    ~OdfPackage();
    OdfPackage(const OdfPackage &) = delete;
    OdfPackage &operator=(const OdfPackage &) = delete;

    // Starts the next XML file of the package, and ends the one before; the
    // sink is the file's bytes until the next Begin or Finish.
    ByteSink &Begin(const char *name);
    // Ends the last file, writes the manifest, closes the archive and copies
    // it to `out`.
    void Finish(ByteSink &out);

private:
    class Entry : public ByteSink {
    public:
        explicit Entry(OdfPackage &package) : package_(package) {}
        void Write(std::string_view bytes) override;
        void Flush() override {}
        uint64_t bytes = 0;

    private:
        OdfPackage &package_;
    };
    void Open(const char *name, bool compressed);
    void Close();

    std::string mediaType_;
    SpoolFile spool_;
    void *zip_ = nullptr;  // minizip's zipFile
    Entry entry_{*this};
    std::string open_;     // the file being written
    std::vector<std::string> files_;
};

}  // namespace fw3::cli::office
