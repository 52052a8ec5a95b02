#include "office/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fw3host/errors.h"

namespace fw3::cli {

using host::Error;

std::string SpoolFile::Directory() {
    const char *tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

SpoolFile::SpoolFile() {
    const std::string dir = Directory();
    // A file without a name where the file system offers one: no moment at
    // which a name exists.
    fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // A name, removed at once (as for a copy of standard input): the
        // writers live in a module, apart from fw3's cleanup of signals.
        std::string name = dir + "/fw3-package-XXXXXX";
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw Error(Error::Kind::kOutput, std::string("cannot create a temporary file: ") + std::strerror(errno));
        unlink(name.c_str());
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

SpoolFile::~SpoolFile() { close(fd_); }

void SpoolFile::CopyTo(ByteSink &out) const {
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw Error(Error::Kind::kOutput, std::string("cannot read a temporary file: ") + std::strerror(errno));
        if (n == 0) break;
        out.Write(std::string_view(buffer, static_cast<size_t>(n)));
        at += n;
    }
}

}  // namespace fw3::cli
