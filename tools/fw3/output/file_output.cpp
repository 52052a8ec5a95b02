/*
 * Sends the bytes for a user-named output down one of two routes chosen at construction: an
 * AtomicOutput, or an FdSink on a descriptor opened here. Exactly one of atomic_ and direct_ is
 * set afterwards, so each method tests only atomic_.
 */
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "sys/names.h"
#include "output/output.h"
#include "sys/platform.h"

namespace fw3::cli {

using host::Error;

FileOutput::FileOutput(const std::string &path) {
    std::string target;
    fd_ = platform::OpenUnlessRegular(path, target);
    if (fd_ >= 0) {
        direct_ = std::make_unique<FdSink>(fd_);
        return;
    }
    std::string dir, name;
    SplitPath(target, dir, name);
    atomic_ = std::make_unique<AtomicOutput>(OutputDir(dir, false), name);
}

FileOutput::~FileOutput() {
    if (fd_ >= 0) platform::CloseDescriptor(fd_);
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

// Keeps the descriptor open, since Commit still has to flush and close it.
void FileOutput::Finish() { Flush(); }

void FileOutput::Commit() {
    if (atomic_) {
        atomic_->Commit();
        return;
    }
    direct_->Flush();
    int result = platform::CloseDescriptor(fd_);
    // Cleared before the throw, so that the destructor does not close the descriptor again.
    fd_ = -1;
    if (result != 0) throw Error(Error::Kind::kOutput, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace fw3::cli
