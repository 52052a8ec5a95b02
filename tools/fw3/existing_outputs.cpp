/*
 * Answers whether a document already has an output of a given format in a directory. Formats with
 * one output per document need a single look at one file name. CSV names carry a section number,
 * so the directory is listed once, the stems are kept in a set, and later questions about the same
 * directory are answered from it. Files that appear after that listing are not noticed while the
 * questions stay in that directory.
 */
#include "existing_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "fw3host/errors.h"
#include "names.h"

namespace fw3::cli {
namespace {

// The stem of "STEM.N.csv" (N digits), or "" for any other name.
std::string CsvStem(const std::string &name) {
    // For "report.12.csv", end is 9 and dot walks back to 7, giving "report". "report.csv" has no
    // digits, and ".1.csv" stops at dot 1 with no stem, so both give "".
    constexpr size_t kExt = 4;  // ".csv"
    if (name.size() <= kExt || name.compare(name.size() - kExt, kExt, ".csv") != 0) return {};
    const size_t end = name.size() - kExt;
    size_t dot = end;
    while (dot > 0 && name[dot - 1] >= '0' && name[dot - 1] <= '9') --dot;
    if (dot == end || dot < 2 || name[dot - 1] != '.') return {};
    return name.substr(0, dot - 1);
}

// A symbolic link does not count, even one to a regular file; nor does a name that cannot be
// examined.
bool IsRegular(int dirFd, const char *name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ExistingOutputs::Has(const OutputDir &dir, const std::string &relative, const std::string &stem,
                          Format format) {
    if (format != Format::kCsv) return IsRegular(dir.fd(), (stem + FormatExtension(format)).c_str());
    // listed_ tells "nothing listed yet" from a listing of the top directory, whose relative is
    // empty.
    if (!listed_ || relative_ != relative) {
        List(dir);
        listed_ = true;
        relative_ = relative;
    }
    return csv_.count(stem) != 0;
}

void ExistingOutputs::List(const OutputDir &dir) {
    csv_.clear();
    // closedir closes the descriptor it was given, so it gets a duplicate and the one in dir stays
    // open.
    const int fd = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
    DIR *d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        if (fd >= 0) close(fd);
        throw host::Error(host::Error::Kind::kOutput, "cannot list " + ShownName(dir.path()) + ": " + std::strerror(e));
    }
    // Read from its beginning: the duplicate shares the position of the
    // descriptor it was made from.
    rewinddir(d);
    while (const dirent *de = readdir(d)) {
        std::string stem = CsvStem(de->d_name);
        if (stem.empty()) continue;
        // Some file systems do not report the type in the entry; those names cost an extra
        // fstatat.
        if (de->d_type == DT_REG || (de->d_type == DT_UNKNOWN && IsRegular(dirfd(d), de->d_name)))
            csv_.insert(std::move(stem));
    }
    closedir(d);
}

}  // namespace fw3::cli
