// A temporary file for the office formats, whose libraries write their
// packages to a file by name and seek in it: a file without a name in
// $TMPDIR (or /tmp) or, where the file system has none, one unlinked at
// once, so nothing is left behind whatever ends the run; the libraries open
// it again through /proc/self/fd. When the package is
// complete it is copied to the output.
#pragma once

#include <string>

#include "output/output.h"

namespace fw3::cli {

class SpoolFile {
public:
    // Throws host::Error(kOutput) when it cannot be made.
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    // A name that opens this file (for writing too, truncating it).
    const std::string &path() const { return path_; }
    // Copies the whole file to `out`. Throws host::Error(kOutput).
    void CopyTo(ByteSink &out) const;

    // The directory temporary files go to: $TMPDIR, or /tmp.
    static std::string Directory();

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace fw3::cli
