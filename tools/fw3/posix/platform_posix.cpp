// The fw3 command's own needs on POSIX systems (platform.h).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

namespace {

[[noreturn]] void CannotOpen(const std::string &path, int error) {
    throw host::Error(host::Error::Kind::kOutput, "cannot open " + ShownName(path) + ": " + std::strerror(error));
}

// The descriptor of this process that the link `dir`/`name` of /proc stands
// for (/proc/self/fd/N, /dev/fd/N, /proc/thread-self/fd/N), or -1.
int OwnDescriptor(const std::string &dir, const std::string &name) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return -1;
    const std::string resolved(real);
    std::free(real);
    const std::string own = "/proc/" + std::to_string(getpid());
    const std::string thread = own + "/task/" + std::to_string(gettid()) + "/fd";
    if (resolved != own + "/fd" && resolved != thread) return -1;
    return std::atoi(name.c_str());
}

// The directory `path` is in ("." for none, "/" for the root) and its last
// name.
void DirectoryAndName(const std::string &path, std::string &dir, std::string &name) {
    const size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool InProc(const std::string &dir) {
    struct statfs fs {};
    return statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

// The links are followed one at a time, so that a link of /proc that stands
// for a descriptor (whose text names no file that can be opened: "pipe:[N]",
// a removed file) is seen as one.
int OpenUnlessRegular(const std::string &path, std::string &target) {
    target = path;
    for (int links = 0;; ++links) {
        std::string dir, name;
        DirectoryAndName(target, dir, name);
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return -1;  // a new file
            CannotOpen(target, errno);
        }
        if (S_ISLNK(st.st_mode) && InProc(dir)) {
            // A descriptor of this process open for writing is written
            // through a copy of it, at its offset and with its flags
            // (appending, say); any other is opened as the shell opens what
            // it names.
            const int own = OwnDescriptor(dir, name);
            const int flags = own >= 0 ? fcntl(own, F_GETFL) : -1;
            if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
                const int fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) CannotOpen(path, errno);
                return fd;
            }
            if (stat(target.c_str(), &st) != 0) CannotOpen(path, errno);
            if (S_ISDIR(st.st_mode))
                throw host::Error(host::Error::Kind::kOutput, "cannot write " + ShownName(path) + ": Is a directory");
            const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
            if (fd < 0) CannotOpen(path, errno);
            return fd;
        }
        if (S_ISLNK(st.st_mode)) {
            // What the link leads to is written, the link kept.
            if (links >= 40) CannotOpen(path, ELOOP);
            std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = readlink(target.c_str(), to.data(), to.size());
            if (n < 0) CannotOpen(target, errno);
            if (static_cast<size_t>(n) >= to.size()) CannotOpen(target, ENAMETOOLONG);  // changed meanwhile
            to.resize(static_cast<size_t>(n));
            if (to.empty()) CannotOpen(target, ENOENT);
            if (to.front() == '/' || target.find('/') == std::string::npos) {
                target = to;
            } else {
                target = dir + (dir.back() == '/' ? "" : "/") + to;
            }
            continue;
        }
        if (S_ISREG(st.st_mode)) return -1;
        if (S_ISDIR(st.st_mode))
            throw host::Error(host::Error::Kind::kOutput, "cannot write " + ShownName(path) + ": Is a directory");
        const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) CannotOpen(path, errno);
        return fd;
    }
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
