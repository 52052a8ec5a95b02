/*
 * Lists and opens the .fw3 documents below the roots. The constructor opens a directory descriptor
 * for each root and gives it a unique name, so that names_[i] belongs to roots_[i]. Walk goes down
 * from those descriptors and reports names such as docs/a/b.fw3. Open takes such a name, has
 * WellFormed check its form, finds the root by the first component and opens the rest one
 * directory at a time.
 */
#include "serve/serve_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::cli {
namespace {

// O_NOFOLLOW looks only at the last component of a path, so it covers the whole way down because
// openat is given a single name each time.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: opening a FIFO placed where a document was does not wait.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        char *real = realpath(path.empty() ? "." : path.c_str(), nullptr);
        if (real != nullptr) {
            last = LastComponent(real);
            free(real);
        }
    }
    return last.empty() || last == "/" ? "root" : last;
}

// With "docs" and "docs-2" taken, another "docs" becomes "docs-3". Open looks a root up by this
// name, so two roots must not share one.
std::string UniqueName(const std::vector<std::string> &taken, const std::string &name) {
    std::string candidate = name;
    for (int n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n)
        candidate = name + "-" + std::to_string(n);
    return candidate;
}

// Empty pieces are kept, for WellFormed to refuse: "a//b" gives "a", "", "b". The views point into
// `path`, which must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

dev_t DeviceOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_dev : 0;
}

// The entries of a directory, in name order; hidden ones left out.
std::vector<std::string> Entries(int dirFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor the stream was made from, so the stream gets a duplicate and
    // the caller's dirFd stays open.
    const int fd = dup(dirFd);
    if (fd < 0) return names;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        // A failed fdopendir has not taken the descriptor over.
        close(fd);
        return names;
    }
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct Walker {
    const std::function<void(const TreeFile &)> &found;
    const std::function<bool()> &stop;
    dev_t device;
    size_t files = 0;

    // Directories are not followed onto another file system: a mount
    // inside a root is an alias of something outside it.
    void Directory(int fd, const std::string &prefix, int depth) {
        for (const std::string &name : Entries(fd)) {
            if (files >= ServeTree::kMaxFiles || stop()) return;
            struct stat st {};
            // A link is looked at itself, not its target, so it is neither a directory nor a
            // regular file below and drops out. An entry gone since the listing is skipped too.
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device) continue;
            const std::string path = prefix + "/" + name;
            if (S_ISDIR(st.st_mode) && depth < ServeTree::kMaxDepth) {
                const int sub = openat(fd, name.c_str(), kDirFlags);
                if (sub < 0) continue;
                Directory(sub, path, depth + 1);
                close(sub);
            } else if (S_ISREG(st.st_mode) && HasDocumentExtension(name)) {
                ++files;
                found(TreeFile{path, static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
            }
        }
    }
};

}  // namespace

bool HasDocumentExtension(std::string_view name) {
    if (name.size() <= 4) return false;
    std::string ext(name.substr(name.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".fw3";
}

ServeTree::ServeTree(const std::vector<std::string> &roots) {
    for (const std::string &arg : roots) {
        Root root;
        // No O_NOFOLLOW here: a root named on the command line may itself be a link to a
        // directory.
        root.dirFd = open(arg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root.dirFd < 0 && errno == ENOTDIR) {
            const size_t slash = arg.rfind('/');
            // The slash stays in the directory part, so "/x.fw3" gives "/" and not an empty path.
            const std::string dir = slash == std::string::npos ? "." : arg.substr(0, slash + 1);
            root.file = slash == std::string::npos ? arg : arg.substr(slash + 1);
            root.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (root.dirFd >= 0 && !HasDocumentExtension(root.file)) {
                close(root.dirFd);
                throw std::runtime_error(arg + ": not a directory or a .fw3 document");
            }
        }
        // errno is that of the last open tried: the argument's own, or its directory's when the
        // argument was a file.
        if (root.dirFd < 0) throw std::runtime_error(arg + ": " + std::strerror(errno));
        names_.push_back(UniqueName(names_, root.file.empty() ? LastComponent(arg) : root.file));
        roots_.push_back(root);
    }
}

ServeTree::~ServeTree() {
    for (const Root &r : roots_) close(r.dirFd);
}

void ServeTree::Walk(const std::function<void(const TreeFile &)> &found, const std::function<bool()> &stop) const {
    for (size_t i = 0; i < roots_.size() && !stop(); ++i) {
        const Root &root = roots_[i];
        if (!root.file.empty()) {
            // The file is looked at anew on each walk; one that is gone or has become a link is
            // left out without an error.
            struct stat st {};
            if (fstatat(root.dirFd, root.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                found(TreeFile{names_[i], static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
            continue;
        }
        Walker walker{found, stop, DeviceOf(root.dirFd)};
        walker.Directory(root.dirFd, names_[i], 0);
    }
}

bool ServeTree::WellFormed(std::string_view path) {
    if (path.empty() || path.size() > 4096 || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos)
        return false;
    const std::vector<std::string_view> parts = Components(path);
    // The root's name, kMaxDepth directories and the file name make 34 parts at most, which is as
    // deep as Walker goes: it enters directories from depth 0 to 32.
    if (static_cast<int>(parts.size()) > kMaxDepth + 2) return false;
    // Hidden names (".", "..", ".git", ...) are neither listed nor served.
    for (std::string_view part : parts)
        if (part.empty() || part[0] == '.' || part.size() > 255) return false;
    return HasDocumentExtension(parts.back());
}

// The descriptor returned belongs to the caller, who must close it; on each failure those opened
// on the way are closed here.
int ServeTree::Open(std::string_view path) const {
    if (!WellFormed(path)) return -1;
    const std::vector<std::string_view> parts = Components(path);
    const auto at = std::find(names_.begin(), names_.end(), parts[0]);
    if (at == names_.end()) return -1;
    const Root &root = roots_[static_cast<size_t>(at - names_.begin())];
    int fd;
    if (!root.file.empty()) {
        if (parts.size() != 1) return -1;
        fd = openat(root.dirFd, root.file.c_str(), kFileFlags);
    } else {
        if (parts.size() < 2) return -1;
        const dev_t device = DeviceOf(root.dirFd);
        int dir = dup(root.dirFd);
        // Opens the directories between root and file: for "docs/a/b.fw3" only "a". Each step
        // closes the one before, so one descriptor is held at a time.
        for (size_t k = 1; dir >= 0 && k + 1 < parts.size(); ++k) {
            const int sub = openat(dir, std::string(parts[k]).c_str(), kDirFlags);
            close(dir);
            dir = sub;
            if (dir >= 0 && DeviceOf(dir) != device) {
                close(dir);
                dir = -1;
            }
        }
        if (dir < 0) return -1;
        fd = openat(dir, std::string(parts.back()).c_str(), kFileFlags);
        close(dir);
        // A single file can be a mount point as well, so the device is compared once more.
        if (fd >= 0 && DeviceOf(fd) != device) {
            close(fd);
            return -1;
        }
    }
    if (fd < 0) return -1;
    // O_NOFOLLOW still lets directories and FIFOs through. The check is made on the open
    // descriptor, so it holds for the very file that will be read, even if the name is replaced
    // meanwhile.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace fw3::cli
