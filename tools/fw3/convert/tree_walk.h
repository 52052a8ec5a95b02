// The walk of `fw3 convert` over the documents and trees named on the
// command line, and the queue its documents wait in for the workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fw3::cli {

struct Job {
    std::string input;     // as found
    std::string relative;  // output subdirectory under OUTDIR ("" for the top)
    std::string stem;      // output name without extension
    uint64_t inode = 0;    // the input's inode as its directory lists it (0: not known)
    std::string refused;   // set when the job must not run
};

// Whether a file's name ends in .fw3, in any case.
bool HasFw3Extension(const std::string &name);

// Passes each name of the list in `file` ("-": standard input) to `each`:
// names end in `separator` (a newline or NUL); empty ones are passed over.
// False, with `error` set, when the list cannot be read.
bool ForEachListed(const std::string &file, char separator, const std::function<void(const std::string &)> &each,
                   std::string &error);

// The jobs found so far, taken by the workers while the walk goes on. The
// walker never waits: when the queue is full it converts a document itself.
class JobQueue {
public:
    static constexpr size_t kCapacity = 1024;
    bool Full() {
        std::lock_guard lock(mutex_);
        return jobs_.size() >= kCapacity;
    }
    void Push(Job &&job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Waits for a job; false when the queue is closed and empty.
    bool Pop(Job &job, bool wait = true) {
        std::unique_lock lock(mutex_);
        if (wait) ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool closed_ = false;
};

// Walks the documents named on the command line: files as given,
// directories for *.fw3 files. Symbolic links inside a tree are not
// followed. The documents come in the order of their paths (as a sort of
// the whole tree's paths would give them), each passed to `found` as soon
// as its directory has been read.
class Walker {
public:
    Walker(std::function<void(Job &&)> found, std::vector<std::string> &errors)
        : found_(std::move(found)), errors_(errors) {}

    // False, with its error, when the input itself cannot be found or read
    // (or, listed, is refused).
    bool Input(const std::string &input);
    // A document or directory named in a list (--files-from): as Input,
    // but its outputs keep its folders below OUTDIR ("a/b.fw3" writes
    // OUTDIR/a/b.*), so that a tree converted list by list comes out as
    // it does in one run over the tree.
    bool Listed(const std::string &path);
    // The output directory does not tell names apart by letter case (always
    // on Windows; on POSIX systems as NamesIgnoreCase finds): two documents
    // whose outputs differ only in case have one output.
    void IgnoreCase(bool ignore) { ignoreCase_ = ignore; }

private:
    // A document or directory, its outputs below OUTDIR/`relative` (the
    // directory's own, or the document's folder's); refused when `outside`.
    // The systems' own part.
    bool Start(const std::string &input, const std::string &relative, bool outside);
    // A document that Start found (not a directory): its job, refused when
    // `outside`. True.
    bool StartDocument(const std::string &input, const std::string &relative, bool outside, uint64_t inode);
    // A directory that Start found: false, with the error, when `outside`.
    bool DirectoryInside(const std::string &input, bool outside);

    struct Entry {
        std::string key;  // the name, with a '/' after a directory's
        bool directory;
        uint64_t inode;
    };

    // A document of a directory's listing, its outputs below
    // OUTDIR/`relative` (refused when that leads outside).
    void FoundInDirectory(const std::string &prefix, const Entry &e, const std::string &relative, bool refused);
    // Reads the directory open at `fd` (and closes it), then passes on its
    // documents and walks its subdirectories in the order of their keys.
    // Returns false when an error ends the walk of this input.
    bool Directory(int fd, const std::string &prefix, const std::string &relative);
    // Two documents that would write the same output: the later one fails.
    void Found(Job &&j);

    std::function<void(Job &&)> found_;
    std::vector<std::string> &errors_;
    std::string input_;
    char separator_ = '/';  // between the names of a walked tree in messages (Windows: as the user wrote it)
    std::unordered_map<std::string, std::string> owners_;
    bool ignoreCase_ = false;
};

}  // namespace fw3::cli
