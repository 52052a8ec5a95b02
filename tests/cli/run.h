// Running the fw3 program as a user would, and scratch directories.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fw3::clitest {

struct RunResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

struct RunOptions {
    std::optional<std::string> input;               // standard input (default: empty)
    std::optional<std::filesystem::path> inputFile; // or standard input from this file (a copy of it
    bool inputInPlace = false;                      // unless this is set)
    std::optional<std::filesystem::path> outFile;   // standard output to this file instead of `out`
    std::optional<std::filesystem::path> errFile;   // StartFw3: standard error to this file
    std::filesystem::path cwd;                      // working directory (default: unchanged)
    std::filesystem::path program;                  // another copy of fw3 to run (default: this build's)
    std::map<std::string, std::string> env;         // set in the child
    // When set, the child gives up its identity for this user and group
    // (only root can): for permission checks that root would pass.
    std::optional<unsigned> asUser;
    // When set, the child may hold at most this many open descriptors.
    std::optional<unsigned> maxOpenFiles;
    // When set, the child may write files of at most this many bytes.
    std::optional<unsigned long> maxFileSize;
    // When set, the child's user may run at most this many processes and
    // threads (not enforced for root: set asUser too).
    std::optional<unsigned long> maxProcesses;
    // Standard error on a terminal (a pseudo-terminal the test reads).
    bool stderrTerminal = false;
    // FW3_FILTER is removed from the child's environment unless `env` sets it,
    // so a value in the caller's environment cannot change what is tested.
};

// Runs fw3 with these arguments and waits for it.
RunResult RunFw3(const std::vector<std::string> &args, const RunOptions &options = {});
// Starts fw3 without waiting (standard input from options.inputFile or
// /dev/null, standard output to options.outFile or /dev/null, standard error
// on /dev/null); WaitFw3 gives its status.
pid_t StartFw3(const std::vector<std::string> &args, const RunOptions &options = {});
int WaitFw3(pid_t pid);

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const std::string &bytes);
// The names of the entries of a directory, hidden ones included, sorted.
std::vector<std::string> ListDir(const std::filesystem::path &dir);
// Every regular file below a directory, as paths relative to it, sorted.
std::vector<std::string> ListTree(const std::filesystem::path &dir);
// The number of lines of a text.
size_t LineCount(const std::string &text);

// Whether the process holds a file open in `dir` or below it: one it
// writes, named or not (a file made without a name shows as
// "DIR/#INODE (deleted)").
bool HoldsFileIn(pid_t pid, const std::filesystem::path &dir);

}  // namespace fw3::clitest
