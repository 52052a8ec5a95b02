// Where converted documents go: buffered writes to a file descriptor, and
// output files that appear only when complete. An output is written to a
// file without a name in its directory (O_TMPFILE), which is given its name
// when complete: a failure or an interruption leaves nothing, whatever ends
// the process. Where the file system offers no such file, the output is
// written under a temporary name in the same directory or in a worker's
// work directory, moved into place at the end, removed on failure or
// interruption.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "output/cleanup.h"
#include "sys/platform.h"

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
        // Whether files without a name can be made in it: -1 not known yet.
        mutable std::atomic<int> unnamed{-1};
        // Set once an output's name was found taken: the outputs in it
        // replace older ones (a second run), and each takes a temporary
        // name at once instead of trying its final one first.
        mutable std::atomic<bool> replacing{false};
        // On Windows the directory it is in, held open too: an open
        // directory cannot be renamed or removed, so a path through open
        // directories leads where it led when they were opened.
        std::shared_ptr<const Handle> parent;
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
    OutputDir(std::shared_ptr<const Handle> handle, std::string path)
        : handle_(std::move(handle)), path_(std::move(path)) {}
    std::shared_ptr<const Handle> handle_;
    std::string path_;
};

// Whether outputs in this directory are made without a name until they are
// complete (asked of the file system once per directory).
bool MakesUnnamedFiles(const OutputDir &dir);

// Whether the directory's file system takes names that differ only in
// letter case for one name: always on Windows; elsewhere a file of a moment
// made in it is looked for under its name in capitals (FAT, exFAT, CIFS and
// a folded ext4 directory say yes). False when that cannot be asked.
bool NamesIgnoreCase(const OutputDir &dir);

// The outputs this run has written, each by a key the system gives it (its
// file's device and number; on Windows its path as CaseFolded gives it): an
// output is never moved over one of them, whatever the names (a name that
// differs only in case is the same name on such file systems), whereas an
// output that was there before the run is replaced.
// NoteWrittenByRun is false when the key was noted before.
bool NoteWrittenByRun(const std::string &key);
bool WrittenByRun(const std::string &key);

// A run of its own on the calling thread while it lasts: a program that
// converts many times in one process (the Python package) may write an
// output again in a later conversion. The command's run is the process's,
// shared by its workers.
class OutputRunScope {
public:
    OutputRunScope();
    ~OutputRunScope();
    OutputRunScope(const OutputRunScope &) = delete;
    OutputRunScope &operator=(const OutputRunScope &) = delete;

private:
    uint64_t previous_;
};

// A hidden directory that one worker of a batch makes in the output
// directory for its temporary files where files without a name cannot be
// made: ".fw3-work-" followed by its owner (the host, the boot, the process
// and its start time) and a random part. An output written there is moved
// into its own directory when complete, so the directory the outputs land
// in sees one change per file instead of two, and workers do not wait for
// one another to create their files. Removed when destroyed; an ending
// signal removes it too, after the temporary files in it, and a later run
// into the same output directory removes those of processes that no longer
// exist (RemoveStaleWorkDirs).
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
    TempName registered_;
};

// Removes the work directories in `dir` whose owner, on this host, has
// ended (or whose process id now belongs to a process started later), with
// the temporary files in them. Directories of other hosts, of processes
// still running and of unknown owners are left alone.
void RemoveStaleWorkDirs(const OutputDir &dir);

// The file a path names (links followed); `known` false when there is none
// (platform.h).
using platform::FileId;
FileId IdentityOf(const std::string &path);

// One output file, complete under its final name only after Commit(): an
// unnamed file in its directory, or ".NAME.XXXXXX.part" beside its final
// name or in a WorkDir on the same file system. Finish() closes the file
// early (many outputs can wait for their Commit without holding
// descriptors and buffers; an unnamed file takes its temporary name then).
// Destroyed without Commit() it leaves nothing; an ending signal removes
// its temporary name too.
class AtomicOutput : public ByteSink {
public:
    AtomicOutput(const OutputDir &dir, const std::string &name, const WorkDir *work = nullptr);
    ~AtomicOutput() override;
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    void Write(std::string_view bytes) override;
    void Flush() override;
    void Finish() override;
    // Throws host::Error(kOutput), the output given up, when the final name
    // is the file at `protect` (an input of the run), under any name.
    void Commit();
    // `inode`, when known (not 0), spares a look at the input for an
    // output of another inode.
    void Protect(const std::string &input, uint64_t inode = 0) {
        protect_ = input;
        protectInode_ = inode;
    }
    // The file gets this modification time after its last byte, before it
    // appears under its final name.
    void KeepTime(const struct timespec &modified) {
        keepTime_ = true;
        modified_ = modified;
    }
    const std::string &path() const { return finalPath_; }
    // The directory it appears in and its name there.
    int dirFd() const { return dir_->fd; }
    const std::string &name() const { return name_; }
    // After Commit: the final name registered for the cleanup of an
    // ending signal, and the file under it removed again.
    TempName FinalName() const;
    void RemoveFinal() const;

private:
    void StampTime();
    void MakeNamed();
    void MakeNamedFrom(int unnamedFd);
    int LinkUnnamed(int dirFd, const std::string &name);
    void TakeTemporaryName();
    void CheckNotProtected();
    void ReplaceFinal();
    void Taken(int error);
    [[noreturn]] void RefuseReplacingThisRun() const;

    std::shared_ptr<const OutputDir::Handle> dir_;
    std::shared_ptr<const OutputDir::Handle> temps_;  // where the temporary name is: dir_ or a WorkDir
    std::string name_, tempName_, finalPath_, protect_;
    std::string key_;  // for NoteWrittenByRun
    uint64_t protectInode_ = 0;
    int fd_ = -1;
    bool unnamed_ = false;  // fd_ is a file without a name
    bool pending_ = false;  // the temporary name exists
    bool keepTime_ = false;
    struct timespec modified_ {};
    TempName registered_;
    std::unique_ptr<FdSink> sink_;
};

// The output a user names with -o FILE, written where the name leads: a
// regular file (or a new one) is an AtomicOutput in its directory, symbolic
// links followed, so that the file they lead to is replaced and they are
// kept; anything else that exists (a device such as /dev/null, a pipe, a
// descriptor of the process named as /dev/stdout) is written to directly,
// never replaced.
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
    // As AtomicOutput::Protect.
    void Protect(const std::string &input) {
        if (atomic_) atomic_->Protect(input);
    }

private:
    std::unique_ptr<AtomicOutput> atomic_;
    int fd_ = -1;
    std::unique_ptr<FdSink> direct_;
};

// Checks a relative path taken from the input tree: no empty, "." or ".."
// component, not absolute. Returns false when it must be refused.
bool SafeRelativePath(const std::string &relative);

// Whether outputs are made without a name (or, on Windows, doomed until
// they are complete): unless FW3_NAMED_TEMPORARIES is set, when the named
// form is used everywhere, as on a file system without unnamed files (for
// the tests of that form).
bool UnnamedWanted();

// A temporary name for the output `name`: ".NAME.XXXXXXXX.part" (without
// NAME when the whole would be too long).
std::string TemporaryName(const std::string &name);

// Splits "dir/name" into the directory ("." when none) and the name.
void SplitPath(const std::string &path, std::string &dir, std::string &name);

}  // namespace fw3::cli
