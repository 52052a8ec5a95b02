/*
 * Starts the fw3 program as a child process with its standard streams on files, collects its
 * status and output, and gives the tests scratch directories and file helpers. RunFw3 and StartFw3
 * both go through Spawn, which prepares arguments and environment, forks and returns the pid;
 * WaitFw3 then reaps that pid and turns its end into one number. RunFw3 keeps its streams in a
 * ScratchDir of its own, so it has to read them back before returning. Where a run under wine
 * differs, the code branches on kUnderWine.
 */
#include "run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

namespace fw3::clitest {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X's in place, so it needs this writable string, which afterwards holds
    // the real name.
    std::string pattern = (fs::temp_directory_path() / "fw3-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Owner bits are added to a directory before the iterator is incremented into it, so one a
    // test closed can still be walked. Symlinks are left out because changing permissions follows
    // the link to its target. An error ends the walk, but the removal below is still tried.
    std::error_code ec;
    // Give back what a test made unreadable, then remove everything.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // For an empty file this sets failbit on s, which does no harm: str() still gives the empty
    // string.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> ListDir(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListTree(const fs::path &dir) {
    std::vector<std::string> names;
    // Files come and go while a run that is ending is listed (wine deletes
    // a dead run's doomed files a moment after it): one gone by the time it
    // is looked at is left out, never an exception. The names are taken
    // from the paths as listed, without asking the file system again.
    std::error_code ec;  // the folder itself must be there
    for (fs::recursive_directory_iterator it(dir), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // is_regular_file follows links, so symlinks have to be ruled out first. typeError is
        // tested after each call because the next one overwrites it.
        if (it->is_symlink(typeError) || typeError || !it->is_regular_file(typeError) || typeError) continue;
        names.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HoldsFileIn(pid_t pid, const fs::path &dir) {
    // The links in /proc show resolved paths, so dir is resolved too. The closing slash keeps
    // /tmp/ab from matching /tmp/a. If the descriptors cannot be listed, as for a process that is
    // gone, the answer is false.
    const std::string prefix = fs::weakly_canonical(dir).string() + "/";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(e.path(), linkError).string();
        if (!linkError && target.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// SIGINT gives 0x3A, or 58, under wine and 130 elsewhere; SIGKILL gives 137 on both.
int EndedBy(int signal) { return kUnderWine && signal == SIGINT ? 0xC000013A & 0xFF : 128 + signal; }

std::vector<std::string> AfterRun(const std::function<std::vector<std::string>()> &list) {
    std::vector<std::string> names = list();
    if (!kUnderWine) return names;
    // 200 rounds of 50 ms make the ten seconds. Three equal listings in a row are needed and a
    // change starts the count again, so a list that holds still costs about 150 ms. An empty list
    // is taken as final at once.
    for (int i = 0, same = 0; i < 200 && !names.empty() && same < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> now = list();
        same = now == names ? same + 1 : 0;
        names = std::move(now);
    }
    return names;
}

size_t LineCount(const std::string &text) {
    size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a newline counts too: "a\nb" and "a\nb\n" both give 2, and an empty text
    // gives 0.
    return !text.empty() && text.back() != '\n' ? n + 1 : n;
}

namespace {

// Starts fw3 with its standard streams on these files.
pid_t Spawn(const std::vector<std::string> &args, const RunOptions &options, const fs::path &in, const fs::path &out,
            const fs::path &err, const char *terminal = nullptr) {
    // Under wine another copy of fw3.exe is run by the same script.
    const bool script = kUnderWine || options.program.empty();
    std::vector<std::string> argv = {script ? std::string(FW3_EXE) : options.program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // These pointers lead into argv's strings, so argv must be complete by now: growing it could
    // move them.
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // Keys that options.env sets are dropped here, so the child does not get both the
        // inherited value and the test's.
        if (key == "FW3_FILTER" || options.env.count(key) != 0) continue;
        envStrings.push_back(entry);
    }
    for (const auto &[k, v] : options.env) envStrings.push_back(k + "=" + v);
    if (kUnderWine && !options.program.empty()) envStrings.push_back("FW3_WINE_EXE=" + options.program.string());
    std::vector<char *> cenv;
    for (auto &e : envStrings) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leaves through _exit, so the parent's exit handlers and buffered output do not run
    // a second time. A failed step shows up as fw3's status: 125 for a stream, 123 for a limit,
    // 124 for the identity, 126 for the directory, 127 for the exec.
    if (pid == 0) {
        // Opened before the identity and directory change, so relative paths and access rights are
        // the caller's.
        int i = open(in.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = terminal != nullptr ? open(terminal, O_RDWR | O_NOCTTY) : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) _exit(125);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        close(i);
        close(o);
        close(e);
        if (options.maxOpenFiles && !kUnderWine) {
            // Soft and hard limit are set alike, so an unprivileged program cannot raise it again.
            struct rlimit limit = {*options.maxOpenFiles, *options.maxOpenFiles};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(123);
        }
        if (options.maxFileSize) {
            struct rlimit limit = {*options.maxFileSize, *options.maxFileSize};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
        }
        if (options.maxProcesses) {
            struct rlimit limit = {*options.maxProcesses, *options.maxProcesses};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(123);
        }
        // The signals a test sends make no core files.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The user goes last: once root is given up, the groups can no longer be changed.
        if (options.asUser && (setgroups(0, nullptr) != 0 || setgid(*options.asUser) != 0 || setuid(*options.asUser) != 0))
            _exit(124);
        // This runs as the new user, who must be able to enter cwd. A relative program path is
        // then looked up from there.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

int WaitFw3(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t StartFw3(const std::vector<std::string> &args, const RunOptions &options) {
    // options.input and options.stderrTerminal have no effect here; RunFw3 handles those two.
    return Spawn(args, options, options.inputFile ? *options.inputFile : fs::path("/dev/null"),
                 options.outFile ? *options.outFile : fs::path("/dev/null"),
                 options.errFile ? *options.errFile : fs::path("/dev/null"));
}

RunResult RunFw3(const std::vector<std::string> &args, const RunOptions &options) {
    ScratchDir io;
    // A given inputFile wins over options.input.
    const fs::path in = options.inputInPlace && options.inputFile ? *options.inputFile : io / "stdin";
    const fs::path out = options.outFile ? *options.outFile : io / "stdout", err = io / "stderr";
    if (options.inputFile && !options.inputInPlace) {
        fs::copy_file(*options.inputFile, in);
    } else if (!options.inputFile) {
        WriteFile(in, options.input.value_or(""));
    }
    RunResult r;
    if (!options.stderrTerminal) {
        r.status = WaitFw3(Spawn(args, options, in, out, err));
        r.err = ReadFile(err);
    } else {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        // The terminal's other side cannot be opened until it is granted and unlocked.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
        std::string slave = ptsname(master);
        pid_t pid = Spawn(args, options, in, out, err, slave.c_str());
        // Read while it runs; the terminal's buffer is small.
        char buf[4096];
        // The parent never opens the other side itself, so read stops giving data once the child's
        // side is closed, and the loop ends.
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
        close(master);
        r.status = WaitFw3(pid);
    }
    if (!options.outFile) r.out = ReadFile(out);
    return r;
}

}  // namespace fw3::clitest
