#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <sstream>

#include "fw3host/errors.h"

namespace fw3::cli {
namespace {

using host::Error;

[[noreturn]] void Fail(const std::string &what, int err) {
    throw Error(Error::Kind::kOutput, what + ": " + std::strerror(err));
}

// Temporary files to remove when a signal interrupts the run. The handler
// reads the slots without locks: each holds a directory descriptor and a
// name that stay valid while the slot is set.
struct TempSlot {
    std::atomic<int> dirFd{-1};
    char name[256] = {};
};
constexpr int kTempSlots = 1024;
TempSlot gTemps[kTempSlots];
std::atomic<int> gUsed[kTempSlots];

int Register(int dirFd, const std::string &name) {
    if (name.size() >= sizeof gTemps[0].name) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (gUsed[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gTemps[i].name, name.c_str(), name.size() + 1);
            gTemps[i].dirFd.store(dirFd);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) {
    if (slot < 0) return;
    gTemps[slot].dirFd.store(-1);
    gUsed[slot].store(0);
}

extern "C" void CleanupOnSignal(int sig) {
    for (auto &t : gTemps) {
        int fd = t.dirFd.load();
        if (fd >= 0) unlinkat(fd, t.name, 0);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (char &c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

}  // namespace

void FdSink::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kSize) {
        Flush();
        if (bytes.size() > kSize) {
            buffer_.assign(bytes.data(), bytes.size());
            Flush();
            return;
        }
    }
    buffer_.append(bytes.data(), bytes.size());
}

void FdSink::Flush() {
    const char *p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            buffer_.clear();
            Fail("write error", errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    buffer_.clear();
}

OutputDir::OutputDir(const std::string &path, bool create) : path_(path) {
    if (create && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail("cannot create " + path, errno);
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open the output directory " + path, errno);
}

OutputDir::~OutputDir() {
    if (fd_ >= 0) close(fd_);
}

OutputDir::OutputDir(OutputDir &&other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

OutputDir OutputDir::Sub(const std::string &relative) const {
    if (relative.empty() || relative == ".") return OutputDir(dup(fd_), path_);
    if (!SafeRelativePath(relative))
        throw Error(Error::Kind::kOutput, "refused output path " + relative + " (outside the output directory)");
    int fd = dup(fd_);
    std::string path = path_;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            int e = errno;
            close(fd);
            Fail("cannot create " + path + "/" + part, e);
        }
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        close(fd);
        if (next < 0) Fail("cannot open " + path + "/" + part, e);
        fd = next;
        path += "/" + part;
    }
    return OutputDir(fd, path);
}

AtomicOutput::AtomicOutput(const OutputDir &dir, const std::string &name)
    : name_(name), finalPath_(dir.path() + "/" + name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Error(Error::Kind::kOutput, "refused output name " + name);
    // A descriptor of its own: the output may outlive the OutputDir.
    dirFd_ = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
    if (dirFd_ < 0) Fail("cannot create " + finalPath_, errno);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = "." + name + "." + RandomSuffix() + ".part";
        if (tempName_.size() > 255) tempName_ = "." + RandomSuffix() + ".part";
        fd_ = openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            int e = errno;
            close(dirFd_);
            Fail("cannot create " + finalPath_, e);
        }
    }
    if (fd_ < 0) {
        close(dirFd_);
        Fail("cannot create " + finalPath_, EEXIST);
    }
    slot_ = Register(dirFd_, tempName_);
    sink_ = std::make_unique<FdSink>(fd_);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) {
        close(fd_);
        unlinkat(dirFd_, tempName_.c_str(), 0);
    }
    Unregister(slot_);
    close(dirFd_);
}

void AtomicOutput::Commit() {
    sink_->Flush();
    if (close(fd_) != 0) {
        fd_ = -1;
        int e = errno;
        unlinkat(dirFd_, tempName_.c_str(), 0);
        Fail("cannot write " + finalPath_, e);
    }
    fd_ = -1;
    // renameat replaces whatever stands at the final name, a symbolic link
    // included, and never follows it.
    if (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
        int e = errno;
        unlinkat(dirFd_, tempName_.c_str(), 0);
        Fail("cannot create " + finalPath_, e);
    }
    Unregister(slot_);
    slot_ = -1;
}

void InstallCleanupHandlers() {
    struct sigaction sa {};
    sa.sa_handler = &CleanupOnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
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
    return count > 0 && relative.back() != '/';
}

void SplitPath(const std::string &path, std::string &dir, std::string &name) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

}  // namespace fw3::cli
