// Where converted documents go: buffered writes to a file descriptor, and
// output files that appear only when complete (written under a temporary
// name in the same directory or in a worker's work directory, moved into
// place at the end, removed on failure or interruption).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace fw3::cli {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual void Flush() = 0;
    // The last byte has been written: flushes, and may let go of the
    // buffer and the descriptor.
    virtual void Finish() { Flush(); }
};

// Buffered writes to a descriptor it does not own. Errors throw
// host::Error(kOutput).
class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    ~FdSink() override = default;
    void Write(std::string_view bytes) override;
    void Flush() override;

private:
    void WriteAll(const char *p, size_t size);
    static constexpr size_t kSize = 1 << 16;
    int fd_;
    std::string buffer_;
};

// A directory that outputs are created in, opened without following
// symbolic links. Subdirectories are created one component at a time, each
// opened with O_NOFOLLOW, so nothing placed in the tree can redirect an
// output outside it.
class OutputDir {
public:
    // An open descriptor, closed when the last holder lets go: the outputs
    // made in a directory keep it open until they are renamed.
    struct Handle {
        explicit Handle(int fd);
        ~Handle();
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;
        const int fd;
        uint64_t device = 0;  // the file system it is on (0 when unknown)
    };

    // Opens (creating it when `create` is set) the directory at `path`.
    OutputDir(const std::string &path, bool create);

    // Opens or creates the subdirectory at a relative path whose components
    // have been checked (SafeRelativePath).
    OutputDir Sub(const std::string &relative) const;
    int fd() const { return handle_->fd; }
    const std::shared_ptr<const Handle> &handle() const { return handle_; }
    const std::string &path() const { return path_; }

private:
    friend class WorkDir;
    OutputDir(int fd, std::string path) : handle_(std::make_shared<const Handle>(fd)), path_(std::move(path)) {}
    std::shared_ptr<const Handle> handle_;
    std::string path_;
};

// A hidden directory (".fw3-work-XXXXXXXX") that one worker of a batch
// makes in the output directory for its temporary files. An output written
// there is renamed into its own directory when complete, so the directory
// the outputs land in sees one change per file (the rename) instead of two
// (creating the temporary file, then the rename), and workers do not wait
// for one another to create their files. Removed when destroyed; an
// interrupting signal removes it too, after the temporary files in it.
class WorkDir {
public:
    // Throws host::Error(kOutput) when it cannot be made.
    explicit WorkDir(const OutputDir &parent);
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    const OutputDir &dir() const { return *dir_; }

private:
    std::shared_ptr<const OutputDir::Handle> parent_;
    std::string name_;
    std::unique_ptr<OutputDir> dir_;
    int slot_ = -1;
};

// One output file: written to ".NAME.XXXXXX.part" beside its final name (or
// in a WorkDir on the same file system) and renamed by Commit(). Finish()
// closes the temporary file early (many outputs can wait for their Commit
// without holding descriptors and buffers).
// Destroyed without Commit() it removes its temporary file; an interrupting
// signal (SIGINT, SIGTERM, SIGHUP) removes it too.
class AtomicOutput : public ByteSink {
public:
    AtomicOutput(const OutputDir &dir, const std::string &name, const WorkDir *work = nullptr);
    ~AtomicOutput() override;
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    void Write(std::string_view bytes) override;
    void Flush() override;
    void Finish() override;
    void Commit();
    const std::string &path() const { return finalPath_; }

private:
    std::shared_ptr<const OutputDir::Handle> dir_;
    std::shared_ptr<const OutputDir::Handle> temps_;  // where the temporary file is: dir_ or a WorkDir
    std::string name_, tempName_, finalPath_;
    int fd_ = -1;
    bool pending_ = false;  // the temporary file exists
    int slot_ = -1;
    std::unique_ptr<FdSink> sink_;
};

// The output a user names with -o FILE: a regular file (or a new one) is an
// AtomicOutput in its directory; anything else that exists (a device such as
// /dev/null, a pipe) is written to directly, never replaced.
class FileOutput : public ByteSink {
public:
    explicit FileOutput(const std::string &path);
    ~FileOutput() override;
    FileOutput(const FileOutput &) = delete;
    FileOutput &operator=(const FileOutput &) = delete;

    void Write(std::string_view bytes) override;
    void Flush() override;
    void Finish() override;
    void Commit();

private:
    std::unique_ptr<AtomicOutput> atomic_;
    int fd_ = -1;
    std::unique_ptr<FdSink> direct_;
};

// Installs the handlers that remove temporary files on SIGINT, SIGTERM and
// SIGHUP and then end the process as the signal would have.
void InstallCleanupHandlers();

// Checks a relative path taken from the input tree: no empty, "." or ".."
// component, not absolute. Returns false when it must be refused.
bool SafeRelativePath(const std::string &relative);

// Splits "dir/name" into the directory ("." when none) and the name.
void SplitPath(const std::string &path, std::string &dir, std::string &name);

}  // namespace fw3::cli
