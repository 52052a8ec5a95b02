#include "convert/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sys/names.h"
#include "output/output.h"

namespace fw3::cli {

bool Walker::Start(const std::string &input, const std::string &relative, bool outside) {
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) {
        errors_.push_back(ShownName(input) + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return StartDocument(input, relative, outside, static_cast<uint64_t>(st.st_ino));
    if (!DirectoryInside(input, outside)) return false;
    input_ = input;
    int fd = open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A directory named on the command line that cannot be read is
        // reported (one met inside a tree is left out).
        errors_.push_back(ShownName(input) + ": " + std::strerror(errno));
        return false;
    }
    Directory(fd, input.back() == '/' ? input : input + "/", relative);
    return true;
}

namespace {

// Calls `each` for the directories and regular files of `d` ("." and ".."
// left out, and links and other kinds of file): its name, whether it is a
// directory, its inode. 0 at the end; the error of a read that failed.
int ListDirectory(DIR *d, const std::function<void(const char *, bool, uint64_t)> &each) {
    for (;;) {
        errno = 0;
        const dirent *de = readdir(d);
        if (de == nullptr) return errno;
        const char *n = de->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        unsigned char type = de->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR || type == DT_REG) each(n, type == DT_DIR, static_cast<uint64_t>(de->d_ino));
    }
}

}  // namespace

bool Walker::Directory(int fd, const std::string &prefix, const std::string &relative) {
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        close(fd);
        errors_.push_back(ShownName(input_) + ": " + std::strerror(e));
        return false;
    }
    std::vector<Entry> entries;
    const int listed = ListDirectory(d, [&](const char *n, bool directory, uint64_t inode) {
        if (directory) {
            entries.push_back({std::string(n) + '/', true, 0});
        } else if (std::string name(n); HasFw3Extension(name)) {
            entries.push_back({std::move(name), false, inode});
        }
    });
    if (listed != 0) {
        closedir(d);
        errors_.push_back(ShownName(input_) + ": " + std::strerror(listed));
        return false;
    }
    // A directory's key ends in '/': in the order of the keys, a file
    // comes where a sort of the whole tree's paths puts it.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    const bool refused = !relative.empty() && !SafeRelativePath(relative);
    bool ok = true;
    for (size_t i = 0; i < entries.size() && ok; ++i) {
        Entry &e = entries[i];
        if (!e.directory) {
            FoundInDirectory(prefix, e, relative, refused);
            continue;
        }
        std::string name = e.key;
        name.pop_back();
        int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            const int err = errno;
            // Unreadable, or replaced by something else meanwhile: left out.
            if (err == EACCES || err == ELOOP || err == ENOTDIR || err == ENOENT) continue;
            errors_.push_back(ShownName(input_) + ": " + std::strerror(err));
            ok = false;
            break;
        }
        ok = Directory(sub, prefix + e.key, relative.empty() ? name : relative + "/" + name);
    }
    closedir(d);
    return ok;
}

}  // namespace fw3::cli
