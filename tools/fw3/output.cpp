#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "fw3host/errors.h"

namespace fw3::cli {
namespace {

using host::Error;

[[noreturn]] void Fail(const std::string &what, int err) {
    throw Error(Error::Kind::kOutput, what + ": " + std::strerror(err));
}

// Temporary files and work directories to remove when a signal interrupts
// the run. The handler reads the slots without locks: each holds a
// directory descriptor and a name that stay valid while the slot is set.
struct TempSlot {
    std::atomic<int> dirFd{-1};
    char name[256] = {};
};

template <int kSlots>
struct SlotTable {
    TempSlot slots[kSlots];
    std::atomic<int> used[kSlots];

    // The slot now holding `name` in the directory `dirFd`, or -1.
    int Register(int dirFd, const std::string &name) {
        if (name.size() >= sizeof slots[0].name) return -1;
        for (int i = 0; i < kSlots; ++i) {
            int expected = 0;
            if (used[i].compare_exchange_strong(expected, 1)) {
                std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
                slots[i].dirFd.store(dirFd);
                return i;
            }
        }
        return -1;
    }
    void Unregister(int slot) {
        if (slot < 0) return;
        slots[slot].dirFd.store(-1);
        used[slot].store(0);
    }
    // Removes what the set slots name (from a signal handler).
    void RemoveAll(int flags) {
        for (auto &t : slots) {
            int fd = t.dirFd.load();
            if (fd >= 0) unlinkat(fd, t.name, flags);
        }
    }
};

SlotTable<1024> gTemps;
// Work directories, removed after the files in them.
SlotTable<256> gDirs;

// A temporary file or work directory is made and registered inside a
// Making: the cleanup of a signal waits for those under way and lets no new
// one begin, so that nothing is made after the cleanup has looked.
std::atomic<int> gMaking{0};
std::atomic<bool> gStopping{false};
// This thread's part: 0 outside, 2 counted in gMaking, 1 on the way in or out.
thread_local volatile sig_atomic_t tMaking = 0;

class Making {
public:
    Making() {
        tMaking = 1;
        gMaking.fetch_add(1);
        tMaking = 2;
        if (gStopping.load()) {
            // The process is about to end: nothing more is made.
            tMaking = 1;
            gMaking.fetch_sub(1);
            tMaking = 0;
            for (;;) pause();
        }
    }
    ~Making() {
        tMaking = 1;
        gMaking.fetch_sub(1);
        tMaking = 0;
    }
    Making(const Making &) = delete;
    Making &operator=(const Making &) = delete;
};

extern "C" void CleanupOnSignal(int sig) {
    gStopping.store(true);
    // The other threads' files and directories under way are registered
    // when they are made; this thread's own, if any, cannot be waited for.
    const int own = tMaking != 0 ? 1 : 0;
    while (gMaking.load() > own) {
    }
    gTemps.RemoveAll(0);
    gDirs.RemoveAll(AT_REMOVEDIR);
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
        if (bytes.size() >= kSize) {
            WriteAll(bytes.data(), bytes.size());  // as it is, not copied first
            return;
        }
    }
    buffer_.append(bytes.data(), bytes.size());
}

void FdSink::Flush() {
    // Emptied whatever happens, a write error included.
    struct Empty {
        std::string &buffer;
        ~Empty() { buffer.clear(); }
    } empty{buffer_};
    WriteAll(buffer_.data(), buffer_.size());
}

void FdSink::WriteAll(const char *p, size_t left) {
    while (left > 0) {
        ssize_t n = write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write error", errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

OutputDir::Handle::Handle(int fd) : fd(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) device = static_cast<uint64_t>(st.st_dev) + 1;
}

OutputDir::Handle::~Handle() { close(fd); }

OutputDir::OutputDir(const std::string &path, bool create) : path_(path) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    if (create && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail("cannot create " + path, errno);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open the output directory " + path, errno);
    handle_ = std::make_shared<const Handle>(fd);
}

OutputDir OutputDir::Sub(const std::string &relative) const {
    if (relative.empty() || relative == ".") return *this;
    if (!SafeRelativePath(relative))
        throw Error(Error::Kind::kOutput, "refused output path " + relative + " (outside the output directory)");
    int fd = fcntl(this->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail("cannot open " + path_, errno);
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

WorkDir::WorkDir(const OutputDir &parent) : parent_(parent.handle()) {
    // Registered before it exists, so that a signal never finds it made and
    // unknown.
    for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
        std::string name = ".fw3-work-" + RandomSuffix();
        int e = 0;
        {
            Making making;
            slot_ = gDirs.Register(parent_->fd, name);
            if (slot_ < 0) e = -1;
            else if (mkdirat(parent_->fd, name.c_str(), 0700) == 0) name_ = name;
            else e = errno;
        }
        if (e < 0) throw Error(Error::Kind::kOutput, "too many work directories at once");
        if (e == 0) break;
        gDirs.Unregister(slot_);
        slot_ = -1;
        if (e != EEXIST) Fail("cannot create a work directory in " + parent.path(), e);
    }
    if (name_.empty()) Fail("cannot create a work directory in " + parent.path(), EEXIST);
    int fd = openat(parent_->fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        unlinkat(parent_->fd, name_.c_str(), AT_REMOVEDIR);
        gDirs.Unregister(slot_);
        Fail("cannot open a work directory in " + parent.path(), e);
    }
    dir_.reset(new OutputDir(fd, parent.path() + "/" + name_));
}

WorkDir::~WorkDir() {
    // Every output made in it has been renamed or removed by now.
    unlinkat(parent_->fd, name_.c_str(), AT_REMOVEDIR);
    gDirs.Unregister(slot_);
}

AtomicOutput::AtomicOutput(const OutputDir &dir, const std::string &name, const WorkDir *work)
    : dir_(dir.handle()), name_(name), finalPath_(dir.path() + "/" + name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Error(Error::Kind::kOutput, "refused output name " + name);
    // A work directory serves only on the same file system: a rename cannot
    // cross to another.
    const bool inWork = work != nullptr && dir_->device != 0 && work->dir().handle()->device == dir_->device;
    temps_ = inWork ? work->dir().handle() : dir_;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        // Appended piece by piece (GCC 12 warns falsely about the
        // concatenations once they are inlined here).
        const std::string suffix = RandomSuffix();
        tempName_.assign(1, '.');
        if (name.size() + suffix.size() + 7 <= 255) tempName_.append(name).append(1, '.');
        tempName_.append(suffix).append(".part");
        int e = 0;
        {
            // Registered before it exists, so that a signal never finds it
            // made and unknown.
            Making making;
            slot_ = gTemps.Register(temps_->fd, tempName_);
            fd_ = openat(temps_->fd, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) e = errno;
        }
        if (fd_ < 0) {
            gTemps.Unregister(slot_);
            slot_ = -1;
            if (e != EEXIST) Fail("cannot create " + finalPath_, e);
        }
    }
    if (fd_ < 0) Fail("cannot create " + finalPath_, EEXIST);
    pending_ = true;
    sink_ = std::make_unique<FdSink>(fd_);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) close(fd_);
    if (pending_) unlinkat(temps_->fd, tempName_.c_str(), 0);
    gTemps.Unregister(slot_);
}

void AtomicOutput::Write(std::string_view bytes) {
    if (!sink_) throw Error(Error::Kind::kOutput, "written after its end: " + finalPath_);
    sink_->Write(bytes);
}

void AtomicOutput::Flush() {
    if (sink_) sink_->Flush();
}

void AtomicOutput::Finish() {
    if (!sink_) return;
    sink_->Flush();
    sink_.reset();
    int result = close(fd_);
    fd_ = -1;
    if (result != 0) Fail("cannot write " + finalPath_, errno);
}

void AtomicOutput::Commit() {
    Finish();
    // renameat replaces whatever stands at the final name, a symbolic link
    // included, and never follows it.
    // From a work directory the file is linked to its name and then its
    // temporary name removed: a rename between two directories takes a lock
    // of the whole file system, which every worker would wait for. When the
    // name is taken (or the file system has no links), it is renamed.
    if (temps_ != dir_ && linkat(temps_->fd, tempName_.c_str(), dir_->fd, name_.c_str(), 0) == 0) {
        unlinkat(temps_->fd, tempName_.c_str(), 0);
    } else if (renameat(temps_->fd, tempName_.c_str(), dir_->fd, name_.c_str()) != 0) {
        Fail("cannot create " + finalPath_, errno);
    }
    pending_ = false;
    gTemps.Unregister(slot_);
    slot_ = -1;
}

FileOutput::FileOutput(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw Error(Error::Kind::kOutput, "cannot write " + path + ": Is a directory");
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("cannot open " + path, errno);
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
    fd_ = -1;
    if (result != 0) Fail("cannot write", errno);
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
    // Through a view: each part is assigned from its own position and
    // length, never from a temporary string.
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    if (slash == std::string_view::npos) {
        dir.assign(1, '.');
        name.assign(whole);
    } else {
        dir.assign(whole.substr(0, slash == 0 ? 1 : slash));
        name.assign(whole.substr(slash + 1));
    }
}

}  // namespace fw3::cli
