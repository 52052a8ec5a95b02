// The file-backed HostFile on POSIX systems: a descriptor and pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/host_file_system.h"

namespace fw3::host::system {
namespace {

[[noreturn]] void Refuse(int fd, const std::string &why) {
    if (fd >= 0) close(fd);
    throw Error(Error::Kind::kInput, why);
}

}  // namespace

// Non-blocking, so that opening a FIFO without a writer (or a device that
// waits for a line) returns at once and is refused as no regular file; the
// flag means nothing to the reads of a regular file.
NativeFile OpenForReading(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) Refuse(-1, std::strerror(errno));
    return fd;
}

uint64_t RegularFileSize(NativeFile fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) Refuse(fd, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) Refuse(fd, "is a directory");
    if (!S_ISREG(st.st_mode)) Refuse(fd, "not a regular file");
    return static_cast<uint64_t>(st.st_size);
}

int64_t ReadAt(NativeFile fd, uint8_t *buffer, uint32_t size, uint64_t offset, int &error) {
    for (;;) {
        const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

void Close(NativeFile fd) { close(fd); }

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace fw3::host::system
