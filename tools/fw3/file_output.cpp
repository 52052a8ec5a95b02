/*
 * Writes one output to a path in one of two ways, chosen once in the constructor: straight into an
 * existing target that is not a regular file, or through an AtomicOutput for everything else.
 * Exactly one of atomic_ and direct_ is set afterwards, and the later calls branch on atomic_.
 * Commit comes last, after the writes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "names.h"
#include "output.h"

namespace fw3::cli {

using host::Error;

FileOutput::FileOutput(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            throw Error(Error::Kind::kOutput, "cannot write " + ShownName(path) + ": Is a directory");
        // Neither O_CREAT nor O_TRUNC: stat has just found the target, a device or pipe for
        // instance.
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw Error(Error::Kind::kOutput, "cannot open " + ShownName(path) + ": " + std::strerror(errno));
        direct_ = std::make_unique<FdSink>(fd_);
        return;
    }
    std::string dir, name;
    SplitPath(path, dir, name);
    atomic_ = std::make_unique<AtomicOutput>(OutputDir(dir, false), name);
}

FileOutput::~FileOutput() {
    if (fd_ >= 0) close(fd_);
}

void FileOutput::Write(std::string_view bytes) {
    if (atomic_) {
        atomic_->Write(bytes);
    } else {
        direct_->Write(bytes);
    }
}

void FileOutput::Flush() {
    if (atomic_) {
        atomic_->Flush();
    } else {
        direct_->Flush();
    }
}

void FileOutput::Finish() { Flush(); }

void FileOutput::Commit() {
    if (atomic_) {
        atomic_->Commit();
        return;
    }
    direct_->Flush();
    int result = close(fd_);
    // Cleared before the result is tested, so that the destructor does not close the descriptor
    // again when this throws.
    fd_ = -1;
    if (result != 0) throw Error(Error::Kind::kOutput, std::string("cannot write: ") + std::strerror(errno));
}

bool SafeRelativePath(const std::string &relative) {
    if (relative.empty() || relative.front() == '/') return false;
    std::stringstream parts(relative);
    std::string part;
    size_t count = 0;
    while (std::getline(parts, part, '/')) {
        ++count;
        if (part.empty() || part == "." || part == "..") return false;
    }
    // getline yields no empty part after a final slash, so "a/" passes the loop and is refused
    // here.
    return count > 0 && relative.back() != '/';
}

void SplitPath(const std::string &path, std::string &dir, std::string &name) {
    // Through a view: each part is assigned from its own position and
    // length, never from a temporary string.
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    if (slash == std::string_view::npos) {
        dir.assign(1, '.');
        name.assign(whole);
    } else {
        // "out/a.html" gives "out" and "a.html"; "/a.html" keeps the slash and gives "/".
        dir.assign(whole.substr(0, slash == 0 ? 1 : slash));
        name.assign(whole.substr(slash + 1));
    }
}

}  // namespace fw3::cli
