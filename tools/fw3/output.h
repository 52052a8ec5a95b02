// Where converted documents go: buffered writes to a file descriptor, and
// output files that appear only when complete (written under a temporary
// name in the same directory, renamed at the end, removed on failure or
// interruption).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace fw3::cli {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual void Flush() = 0;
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
    // Opens (creating it when `create` is set) the directory at `path`.
    OutputDir(const std::string &path, bool create);
    ~OutputDir();
    OutputDir(const OutputDir &) = delete;
    OutputDir &operator=(const OutputDir &) = delete;
    OutputDir(OutputDir &&other) noexcept;

    // Opens or creates the subdirectory at a relative path whose components
    // have been checked (SafeRelativePath).
    OutputDir Sub(const std::string &relative) const;
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

private:
    OutputDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// One output file: written to ".NAME.XXXXXX.part" beside its final name and
// renamed by Commit(). Destroyed without Commit() it removes its temporary
// file; an interrupting signal (SIGINT, SIGTERM, SIGHUP) removes it too.
class AtomicOutput : public ByteSink {
public:
    AtomicOutput(const OutputDir &dir, const std::string &name);
    ~AtomicOutput() override;
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    void Write(std::string_view bytes) override { sink_->Write(bytes); }
    void Flush() override { sink_->Flush(); }
    void Commit();
    const std::string &path() const { return finalPath_; }

private:
    int dirFd_ = -1;
    std::string name_, tempName_, finalPath_;
    int fd_ = -1;
    int slot_ = -1;
    std::unique_ptr<FdSink> sink_;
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
