// The documents `fw3 serve` may show: the .fw3 files below the roots named
// on its command line, and nothing else. Every file is reached from a root's
// open directory descriptor one name at a time (openat with O_NOFOLLOW), so
// no "..", absolute path, symbolic link or encoded trick leads outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fw3::cli {

// A document as the collection names it: "<root>/<path below the root>".
struct TreeFile {
    std::string path;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
};

class ServeTree {
public:
    // Each argument is a directory or a .fw3 file. Throws
    // std::runtime_error naming the argument when one cannot be opened.
    explicit ServeTree(const std::vector<std::string> &roots);
    ~ServeTree();
    ServeTree(const ServeTree &) = delete;
    ServeTree &operator=(const ServeTree &) = delete;

    // The names the roots go by in the collection (their last components,
    // made unique).
    const std::vector<std::string> &rootNames() const { return names_; }

    // Every .fw3 file below the roots, in name order within each directory,
    // as it is found; hidden entries, links, other file systems,
    // directories deeper than kMaxDepth and entries beyond kMaxFiles are
    // not visited. `stop` is asked between entries.
    void Walk(const std::function<void(const TreeFile &)> &found, const std::function<bool()> &stop) const;

    // Opens a document by its collection name for reading; -1 when the name
    // is not one of a .fw3 regular file below a root (no such file, a
    // directory, a link, another file system, a component that is empty or
    // hidden (".", "..", ".name"), a NUL or a backslash).
    int Open(std::string_view path) const;

    // Whether a collection name is well formed (Open's checks of the name
    // alone, before any file is looked at).
    static bool WellFormed(std::string_view path);

    static constexpr int kMaxDepth = 32;
    static constexpr size_t kMaxFiles = 200000;

private:
    struct Root {
        int dirFd = -1;      // the directory, or the file's directory
        std::string file;    // for a root that is one file: its name
    };
    std::vector<Root> roots_;
    std::vector<std::string> names_;
};

// Whether a name ends in ".fw3", in any case.
bool HasDocumentExtension(std::string_view name);

}  // namespace fw3::cli
