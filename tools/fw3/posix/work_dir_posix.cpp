// The work directories of `fw3 convert` and their owners. A work directory's
// name says who made it: ".fw3-work-HOST-BOOT-PID-START-XXXXXXXX", HOST a
// hash of the host name, BOOT the start of the kernel's boot id, PID the
// process and START its start time in clock ticks after the boot. A process
// id alone could name a later process; with its start time it names one.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

#include "fw3host/errors.h"
#include "sys/names.h"
#include "output/output.h"

namespace fw3::cli {
namespace {

using host::Error;

constexpr char kPrefix[] = ".fw3-work-";

[[noreturn]] void Fail(const std::string &what, int err) {
    throw Error(Error::Kind::kOutput, what + ": " + std::strerror(err));
}

// The start time of a process (field 22 of /proc/PID/stat, counted after
// the command name, which may hold spaces and parentheses); false when it
// cannot be read.
bool StartTime(long pid, std::string &start) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            start = field;
            return true;
        }
    }
    return false;
}

std::string HostHash() {
    struct utsname u {};
    if (uname(&u) != 0) return {};
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char *p = u.nodename; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return hex;
}

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(in, id) || id.size() < 8) return {};
    id.resize(8);
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    return id;
}

struct Owner {
    std::string host, boot, pid, start;
};

// This process as a work directory names it; empty parts when unknown.
const Owner &Self() {
    static const Owner self = [] {
        Owner o;
        o.host = HostHash();
        o.boot = BootId();
        o.pid = std::to_string(getpid());
        if (!StartTime(getpid(), o.start)) o.start.clear();
        return o;
    }();
    return self;
}

bool Known(const Owner &o) { return !o.host.empty() && !o.boot.empty() && !o.start.empty(); }

// The owner a work directory's name gives; false for a name of another form.
bool OwnerOf(const std::string &name, Owner &o) {
    if (name.rfind(kPrefix, 0) != 0) return false;
    std::vector<std::string> parts;
    std::stringstream rest(name.substr(sizeof kPrefix - 1));
    for (std::string part; std::getline(rest, part, '-');) parts.push_back(part);
    if (parts.size() != 5) return false;
    o = {parts[0], parts[1], parts[2], parts[3]};
    if (o.pid.empty() || o.pid.size() > 9 || o.pid.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stol(o.pid) > 0;
}

bool Stale(const Owner &o) {
    const Owner &self = Self();
    if (o.host != self.host) return false;  // another host's: it cannot be asked
    if (o.boot != self.boot) return true;   // from an earlier boot of this one
    const long pid = std::stol(o.pid);
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::string start;
    // A process that exists but cannot be looked at is taken as the owner.
    return StartTime(pid, start) && start != o.start;
}

// Removes the files in the work directory `name` of `parentFd`, then it.
void RemoveWorkDir(int parentFd, const std::string &name) {
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return;
    }
    while (const dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        unlinkat(dirfd(d), n, 0);
    }
    closedir(d);
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void RemoveStaleWorkDirs(const OutputDir &dir) {
    if (!Known(Self())) return;
    const int fd = openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent *e = readdir(d)) {
        Owner o;
        if ((e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) && OwnerOf(e->d_name, o) && Stale(o))
            stale.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string &name : stale) RemoveWorkDir(dir.fd(), name);
}

WorkDir::WorkDir(const OutputDir &parent) : parent_(parent.handle()) {
    const Owner &self = Self();
    const std::string owner =
        Known(self) ? self.host + "-" + self.boot + "-" + self.pid + "-" + self.start + "-" : std::string();
    // Registered before it exists, so that a signal never finds it made and
    // unknown.
    for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
        std::string name = kPrefix + owner + RandomSuffix();
        int e = 0;
        {
            Making making;
            registered_ = TempName(parent_->fd, name, TempName::Kind::kDirectory);
            if (mkdirat(parent_->fd, name.c_str(), 0700) == 0) {
                name_ = name;
            } else {
                e = errno;
            }
        }
        if (e == 0) break;
        registered_.Release();
        if (e != EEXIST) Fail("cannot create a work directory in " + ShownName(parent.path()), e);
    }
    if (name_.empty()) Fail("cannot create a work directory in " + ShownName(parent.path()), EEXIST);
    int fd = openat(parent_->fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        unlinkat(parent_->fd, name_.c_str(), AT_REMOVEDIR);
        registered_.Release();
        Fail("cannot open a work directory in " + ShownName(parent.path()), e);
    }
    dir_.reset(new OutputDir(fd, parent.path() + "/" + name_));
}

WorkDir::~WorkDir() {
    // Every output made in it has been renamed or removed by now.
    unlinkat(parent_->fd, name_.c_str(), AT_REMOVEDIR);
}

}  // namespace fw3::cli
