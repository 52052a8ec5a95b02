/*
 * Finds the documents to convert and hands each to the found_ callback as a Job, with the
 * directory its output goes to relative to the output root. Input and Listed both lead to Start,
 * which reports a single file itself and gives a directory to Directory, which walks it
 * recursively in sorted order. Both routes end in Found, which marks a job refused when an earlier
 * one claims the same output. Failures to read are collected in errors_ and do not throw.
 * ForEachListed stands apart and splits a list of names for its caller.
 */
#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "names.h"
#include "output.h"

namespace fw3::cli {

namespace fs = std::filesystem;

bool HasFw3Extension(const std::string &name) {
    if (name.size() < 4) return false;
    const char *e = name.data() + name.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'f' && (e[2] | 0x20) == 'w' && e[3] == '3';
}

bool Walker::Input(const std::string &input) { return Start(input, std::string(), false); }

bool Walker::Listed(const std::string &path) {
    // Normalised by text alone, without following links: a/./b/../c.fw3 becomes a/c.fw3. A
    // trailing slash is dropped so that the last component is a name.
    std::string normal = fs::path(path).lexically_normal().generic_string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal == ".") normal.clear();
    // The prefix tested is "../" with its slash, so a name such as ..x is not taken for a way out.
    const bool outside = !normal.empty() && (normal.front() == '/' || normal == ".." || normal.rfind("../", 0) == 0);
    return Start(path, normal, outside);
}

bool Walker::Start(const std::string &input, const std::string &relative, bool outside) {
    static const char kOutside[] = "refused: a listed path must lead below the current directory";
    struct stat st {};
    if (stat(input.c_str(), &st) != 0) {
        errors_.push_back(ShownName(input) + ": " + std::strerror(errno));
        return false;
    }
    // stat followed links, so a link named directly is accepted, and so is a file with another
    // extension; inside a tree both are passed over.
    if (!S_ISDIR(st.st_mode)) {
        Job j;
        j.input = input;
        j.relative = fs::path(relative).parent_path().generic_string();
        // A file outside still becomes a job that carries its refusal, whereas a directory outside
        // is an error and is not walked.
        if (outside) j.refused = kOutside;
        j.stem = DocumentStem(input);
        j.inode = static_cast<uint64_t>(st.st_ino);
        Found(std::move(j));
        return true;
    }
    if (outside) {
        errors_.push_back(ShownName(input) + ": " + kOutside);
        return false;
    }
    input_ = input;
    int fd = open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A directory named on the command line that cannot be read is
        // reported (one met inside a tree is left out).
        errors_.push_back(ShownName(input) + ": " + std::strerror(errno));
        return false;
    }
    Directory(fd, (fs::path(input) / "").string(), relative);
    return true;
}

bool ForEachListed(const std::string &file, char separator, const std::function<void(const std::string &)> &each,
                   std::string &error) {
    std::ifstream named;
    if (file != "-") {
        named.open(file, std::ios::binary);
        if (!named) {
            error = ShownName(file) + ": " + std::strerror(errno);
            return false;
        }
    }
    std::istream &in = file == "-" ? std::cin : named;
    std::string name;
    while (std::getline(in, name, separator))
        if (!name.empty()) each(name);
    // Reaching the end sets the fail state too, so only bad() tells a read error. The names before
    // the error have already been passed to each.
    if (in.bad()) {
        error = (file == "-" ? std::string("standard input") : ShownName(file)) + ": cannot read the list";
        return false;
    }
    return true;
}

// Takes over fd, which is closed on every return, by closedir once fdopendir has succeeded. Each
// level keeps its directory open while those below are walked, so a tree uses one descriptor per
// level of depth.
bool Walker::Directory(int fd, const std::string &prefix, const std::string &relative) {
    DIR *d = fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        close(fd);
        errors_.push_back(ShownName(input_) + ": " + std::strerror(e));
        return false;
    }
    std::vector<Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; errno tells them apart only if
        // cleared first.
        errno = 0;
        const dirent *de = readdir(d);
        if (de == nullptr) {
            if (errno != 0) {
                const int e = errno;
                closedir(d);
                errors_.push_back(ShownName(input_) + ": " + std::strerror(e));
                return false;
            }
            break;
        }
        const char *n = de->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        unsigned char type = de->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Whatever is neither a directory nor a regular file gets a type that both tests below
            // pass over.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            entries.push_back({std::string(n) + '/', true, 0});
        } else if (type == DT_REG) {
            std::string name(n);
            if (HasFw3Extension(name)) entries.push_back({std::move(name), false, static_cast<uint64_t>(de->d_ino)});
        }
    }
    // A directory's key ends in '/': in the order of the keys, a file
    // comes where a sort of the whole tree's paths puts it.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    const bool refused = !relative.empty() && !SafeRelativePath(relative);
    bool ok = true;
    for (size_t i = 0; i < entries.size() && ok; ++i) {
        Entry &e = entries[i];
        if (!e.directory) {
            Job j;
            j.input = prefix + e.key;
            j.relative = relative;
            if (refused) j.refused = "refused: its path would lead outside the output directory";
            j.stem = DocumentStem(e.key);
            j.inode = e.inode;
            Found(std::move(j));
            continue;
        }
        std::string name = e.key;
        name.pop_back();
        // Opened relative to the parent's descriptor and without following a link, so an entry
        // swapped for a link since the listing does not lead the walk out of the tree.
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

void Walker::Found(Job &&j) {
    std::string key = j.relative + "/" + j.stem;
    // The first job with a key keeps it. Two files given to Input from different directories both
    // have an empty relative path, so equal stems are enough to clash. A refusal set earlier keeps
    // its own reason.
    auto [it, inserted] = owners_.try_emplace(std::move(key), j.input);
    if (!inserted && j.refused.empty()) j.refused = "its output would overwrite that of " + ShownName(it->second);
    found_(std::move(j));
}

}  // namespace fw3::cli
