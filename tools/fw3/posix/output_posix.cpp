#include "output/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fw3host/errors.h"
#include "sys/names.h"

namespace fw3::cli {
namespace {

using host::Error;

[[noreturn]] void Fail(const std::string &what, int err) {
    throw Error(Error::Kind::kOutput, what + ": " + std::strerror(err));
}

// How a file without a name is given one: through its descriptor (which
// takes a privilege), through /proc/self/fd, or, when neither serves, by
// copying it to a named file (and no more files are made without a name).
enum LinkWay { kLinkUnknown, kLinkDescriptor, kLinkProc, kLinkNone };
std::atomic<int> gLinkWay{kLinkUnknown};

// A file without a name in `dir`, or -1 with the reason in `error`.
int OpenUnnamed(const OutputDir::Handle &dir, int &error) {
    error = EOPNOTSUPP;
    if (!UnnamedWanted() || gLinkWay.load() == kLinkNone) dir.unnamed.store(0);
    if (dir.unnamed.load() == 0) return -1;
    const int fd = openat(dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    error = errno;
    // Older kernels take O_TMPFILE for O_DIRECTORY (EISDIR); file systems
    // without it say EOPNOTSUPP.
    if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) dir.unnamed.store(0);
    if (fd >= 0) dir.unnamed.store(1);
    return fd;
}

// The key NoteWrittenByRun takes for the file at `fd`, or "".
std::string KeyOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

OutputDir::Handle::Handle(int fd) : fd(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) device = static_cast<uint64_t>(st.st_dev) + 1;
}

OutputDir::Handle::~Handle() { close(fd); }

OutputDir::OutputDir(const std::string &path, bool create) : path_(path) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    if (create && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Fail("cannot create " + ShownName(path), errno);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open the output directory " + ShownName(path), errno);
    handle_ = std::make_shared<const Handle>(fd);
}

OutputDir OutputDir::Sub(const std::string &relative) const {
    if (relative.empty() || relative == ".") return *this;
    if (!SafeRelativePath(relative))
        throw Error(Error::Kind::kOutput,
                    "refused output path " + ShownName(relative) + " (outside the output directory)");
    int fd = fcntl(this->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail("cannot open " + ShownName(path_), errno);
    std::string path = path_;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            int e = errno;
            close(fd);
            Fail("cannot create " + ShownName(path + "/" + part), e);
        }
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        close(fd);
        if (next < 0) Fail("cannot open " + ShownName(path + "/" + part), e);
        fd = next;
        path += "/" + part;
    }
    return OutputDir(fd, path);
}

bool NamesIgnoreCase(const OutputDir &dir) {
    // Lower-case letters and digits.
    std::string name = ".fw3-case-" + RandomSuffix();
    int fd = -1;
    TempName registered;
    {
        Making making;
        registered = TempName(dir.fd(), name, TempName::Kind::kFile);
        fd = openat(dir.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) return false;
    struct stat made {}, other {};
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const bool same = fstat(fd, &made) == 0 && fstatat(dir.fd(), upper.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                      made.st_dev == other.st_dev && made.st_ino == other.st_ino;
    close(fd);
    unlinkat(dir.fd(), name.c_str(), 0);
    return same;
}

bool MakesUnnamedFiles(const OutputDir &dir) {
    const OutputDir::Handle &h = *dir.handle();
    if (h.unnamed.load() < 0) {
        int error = 0;
        const int fd = OpenUnnamed(h, error);
        if (fd >= 0) close(fd);
    }
    return h.unnamed.load() == 1;
}

FileId IdentityOf(const std::string &path) {
    struct stat st {};
    FileId id;
    if (stat(path.c_str(), &st) != 0) return id;
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

AtomicOutput::AtomicOutput(const OutputDir &dir, const std::string &name, const WorkDir *work)
    : dir_(dir.handle()), name_(name), finalPath_(dir.path() + "/" + name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Error(Error::Kind::kOutput, "refused output name " + ShownName(name));
    // A work directory serves only on the same file system: a rename cannot
    // cross to another.
    const bool inWork = work != nullptr && dir_->device != 0 && work->dir().handle()->device == dir_->device;
    temps_ = inWork ? work->dir().handle() : dir_;
    int error = 0;
    fd_ = OpenUnnamed(*dir_, error);
    if (fd_ >= 0) {
        unnamed_ = true;
    } else if (dir_->unnamed.load() == 0) {
        MakeNamed();
    } else {
        Fail("cannot create " + ShownName(finalPath_), error);
    }
    key_ = KeyOf(fd_);
    sink_ = std::make_unique<FdSink>(fd_);
}

// The named form: ".NAME.XXXXXXXX.part" in temps_, registered before it
// exists, so that a signal never finds it made and unknown.
void AtomicOutput::MakeNamed() {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = TemporaryName(name_);
        int e = 0;
        {
            Making making;
            registered_ = TempName(temps_->fd, tempName_, TempName::Kind::kFile);
            fd_ = openat(temps_->fd, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) e = errno;
        }
        if (fd_ < 0) {
            registered_.Release();
            if (e != EEXIST) Fail("cannot create " + ShownName(finalPath_), e);
        }
    }
    if (fd_ < 0) Fail("cannot create " + ShownName(finalPath_), EEXIST);
    pending_ = true;
}

// The unnamed file's contents in a named one, where no way of linking it
// serves.
void AtomicOutput::MakeNamedFrom(int unnamedFd) {
    fd_ = -1;
    unnamed_ = false;
    temps_ = dir_;
    dir_->unnamed.store(0);
    struct Closing {
        int fd;
        ~Closing() { close(fd); }
    } closing{unnamedFd};
    MakeNamed();
    key_ = KeyOf(fd_);
    NoteWrittenByRun(key_);
    FdSink copy(fd_);
    char buf[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(unnamedFd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot write " + ShownName(finalPath_), errno);
        if (n == 0) break;
        copy.Write(std::string_view(buf, static_cast<size_t>(n)));
        at += n;
    }
    copy.Flush();
}

// Links the unnamed file at `name` in `dirFd`: 0, EEXIST when the name is
// taken, -1 when no way of linking serves, or another errno.
int AtomicOutput::LinkUnnamed(int dirFd, const std::string &name) {
    const int way = gLinkWay.load();
    if (way == kLinkUnknown || way == kLinkDescriptor) {
        if (linkat(fd_, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) {
            gLinkWay.store(kLinkDescriptor);
            return 0;
        }
        // Without the privilege the call says ENOENT.
        if (errno == EEXIST || way == kLinkDescriptor || (errno != ENOENT && errno != EPERM)) return errno;
    }
    if (way != kLinkNone) {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
        if (linkat(AT_FDCWD, path, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            gLinkWay.store(kLinkProc);
            return 0;
        }
        if (errno == EEXIST || way == kLinkProc || (errno != ENOENT && errno != EPERM && errno != EACCES))
            return errno;
        gLinkWay.store(kLinkNone);
    }
    return -1;
}

// The unnamed file gets a temporary name beside its final one.
void AtomicOutput::TakeTemporaryName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName_ = TemporaryName(name_);
        int e = 0;
        {
            Making making;
            registered_ = TempName(dir_->fd, tempName_, TempName::Kind::kFile);
            e = LinkUnnamed(dir_->fd, tempName_);
        }
        if (e == 0) {
            unnamed_ = false;
            pending_ = true;
            temps_ = dir_;
            return;
        }
        registered_.Release();
        if (e < 0) return MakeNamedFrom(fd_);
        if (e != EEXIST) Fail("cannot create " + ShownName(finalPath_), e);
    }
    Fail("cannot create " + ShownName(finalPath_), EEXIST);
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) close(fd_);
    if (pending_) unlinkat(temps_->fd, tempName_.c_str(), 0);
}

void AtomicOutput::StampTime() {
    if (!keepTime_ || fd_ < 0) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified_};
    if (futimens(fd_, times) != 0) Fail("cannot set the time of " + ShownName(finalPath_), errno);
}

void AtomicOutput::Finish() {
    if (sink_) sink_->Flush();
    sink_.reset();
    if (fd_ < 0) return;
    if (unnamed_) TakeTemporaryName();
    StampTime();
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0) Fail("cannot write " + ShownName(finalPath_), errno);
}

void AtomicOutput::CheckNotProtected() {
    if (protect_.empty()) return;
    struct stat out {}, in {};
    if (fstatat(dir_->fd, name_.c_str(), &out, 0) != 0) return;
    if (protectInode_ != 0 && static_cast<uint64_t>(out.st_ino) != protectInode_) return;
    if (stat(protect_.c_str(), &in) != 0) return;
    if (out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        throw Error(Error::Kind::kOutput, "refused: the output " + ShownName(finalPath_) + " is the input itself");
}

// renameat replaces whatever stands at the final name, a symbolic link
// included, and never follows it; never an output of this run.
void AtomicOutput::ReplaceFinal() {
    CheckNotProtected();
    struct stat there {};
    if (fstatat(dir_->fd, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        if (const std::string found = std::to_string(there.st_dev) + ":" + std::to_string(there.st_ino);
            found != key_ && WrittenByRun(found))
            RefuseReplacingThisRun();
    if (renameat(temps_->fd, tempName_.c_str(), dir_->fd, name_.c_str()) != 0)
        Fail("cannot create " + ShownName(finalPath_), errno);
    pending_ = false;
    registered_.Release();
}

// The final name could not be taken as it was (`error`): replaced.
void AtomicOutput::Taken(int error) {
    if (error == EEXIST) dir_->replacing.store(true);
    ReplaceFinal();
}

void AtomicOutput::Commit() {
    if (sink_) sink_->Flush();
    sink_.reset();
    // Noted before it has its name: a run's other output that finds the name
    // taken then knows it for one of this run.
    NoteWrittenByRun(key_);
    if (unnamed_) {
        StampTime();
        const int e = dir_->replacing.load() ? EEXIST : LinkUnnamed(dir_->fd, name_);
        if (e == 0) {
            unnamed_ = false;
            const int result = close(fd_);
            fd_ = -1;
            if (result == 0) return;
            const int closeError = errno;
            unlinkat(dir_->fd, name_.c_str(), 0);
            Fail("cannot write " + ShownName(finalPath_), closeError);
        }
        if (e > 0 && e != EEXIST) Fail("cannot create " + ShownName(finalPath_), e);
        // Replacing a file takes a rename, and a rename takes a name.
        Finish();
        if (e == EEXIST) {
            dir_->replacing.store(true);
            return ReplaceFinal();
        }
    }
    Finish();
    if (temps_ != dir_) {
        // From a work directory the file is linked to its name and then its
        // temporary name removed: a rename between two directories takes a
        // lock of the whole file system, which every worker would wait for.
        // When the name is taken (or the file system has no links), it is
        // renamed.
        if (dir_->replacing.load() || linkat(temps_->fd, tempName_.c_str(), dir_->fd, name_.c_str(), 0) != 0)
            return Taken(errno);
        unlinkat(temps_->fd, tempName_.c_str(), 0);
    } else if (dir_->replacing.load() ||
               renameat2(temps_->fd, tempName_.c_str(), dir_->fd, name_.c_str(), RENAME_NOREPLACE) != 0) {
        // The name is taken, or the file system cannot tell.
        return Taken(errno);
    }
    pending_ = false;
    registered_.Release();
}

TempName AtomicOutput::FinalName() const { return TempName(dirFd(), name(), TempName::Kind::kFile); }

void AtomicOutput::RemoveFinal() const { unlinkat(dirFd(), name().c_str(), 0); }

}  // namespace fw3::cli
