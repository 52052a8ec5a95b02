// The fw3 command's own needs on POSIX systems (platform.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "sys/names.h"
#include "sys/platform.h"

namespace fw3::cli::platform {

char **Arguments(int &, char **argv) { return argv; }

void GiveBackConsole() {}

bool StderrIsTerminal() { return isatty(2) != 0; }

bool StdoutIsTerminal() { return isatty(1) != 0; }

long ReadSome(int fd, char *buffer, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

long WriteSome(int fd, const char *bytes, size_t size) {
    for (;;) {
        const ssize_t n = write(fd, bytes, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

int CloseDescriptor(int fd) { return close(fd); }

std::filesystem::path PathOf(const std::string &utf8) { return std::filesystem::path(utf8); }

struct timespec ModifiedTime(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw host::Error(host::Error::Kind::kInput, std::strerror(errno));
    return st.st_mtim;
}

bool IsDirectory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenUnlessRegular(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return -1;
    if (S_ISDIR(st.st_mode))
        throw host::Error(host::Error::Kind::kOutput, "cannot write " + ShownName(path) + ": Is a directory");
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw host::Error(host::Error::Kind::kOutput, "cannot open " + ShownName(path) + ": " + std::strerror(errno));
    return fd;
}

FileId StandardInputIdentity() {
    struct stat st {};
    if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::unique_ptr<ScratchFile> ScratchFile::Make(std::string &error) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::unique_ptr<ScratchFile> file(new ScratchFile);
    int fd = -1;
#ifdef O_TMPFILE
    // A file without a name where the file system offers one: no moment at
    // which a name exists.
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        std::string name = dir + "/.fw3-scratch-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        unlink(name.c_str());
    }
    file->handle_ = fd;
    file->path_ = "/proc/self/fd/" + std::to_string(fd);
    return file;
}

ScratchFile::~ScratchFile() { close(static_cast<int>(handle_)); }

void ScratchFile::WriteAt(uint64_t offset, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = pwrite(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw host::Error(host::Error::Kind::kOutput,
                              std::string("cannot write a temporary file: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

size_t ScratchFile::ReadAt(uint64_t offset, char *buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(static_cast<int>(handle_), buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw host::Error(host::Error::Kind::kOutput,
                              std::string("cannot read a temporary file: ") + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace fw3::cli::platform
