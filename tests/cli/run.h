// Running the fw3 program as a user would, and scratch directories.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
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
    // When set, the child may hold at most this many open descriptors (not
    // under wine, which needs descriptors of its own for every open file;
    // Windows has no such limit).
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

// Under wine (cli_wine_test) fw3 is the fw3.exe of a Windows build, started
// through a script (FW3_EXE) that runs FW3_WINDOWS_EXE, or the copy that
// RunOptions::program names, under wine. A few things of POSIX systems have
// no counterpart there, and a few are the platform's own: the tests ask.
#if defined(FW3_UNDER_WINE)
inline constexpr bool kUnderWine = true;
inline constexpr const char *kProgramFile = FW3_WINDOWS_EXE;  // what a copy of the program copies
inline constexpr const char *kProgramName = "fw3.exe";
inline constexpr const char *kFilterFileName = "fw3filter.dll";  // beside the program
#else
inline constexpr bool kUnderWine = false;
inline constexpr const char *kProgramFile = FW3_EXE;
inline constexpr const char *kProgramName = "fw3";
inline constexpr const char *kFilterFileName = "libfw3filter.so";
#endif

// The exit status of a run that `signal` ended: 128 + the signal, but for
// SIGINT under wine, which wine turns into the console's Ctrl-C event: the
// program then ends with STATUS_CONTROL_C_EXIT, of which the status keeps
// the low byte. (Every other signal ends a wine process outright, as
// TerminateProcess does.)
int EndedBy(int signal);

// What `list` gives of an output directory once a run has ended. Under wine
// the server closes the handles of a process that has ended, and so deletes
// its outputs that were not complete, only after the process is gone: the
// list is taken once it stops changing (or after ten seconds).
std::vector<std::string> AfterRun(const std::function<std::vector<std::string>()> &list);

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
