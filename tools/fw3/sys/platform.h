// What the fw3 command asks of the operating system besides its output
// files (output.h, cleanup.h) and the walk of its input trees
// (tree_walk.h): its arguments, the terminal, descriptors, plain files by
// name and scratch files. posix/platform_posix.cpp and
// windows/platform_windows.cpp answer; the files built for both systems
// call the system only through these interfaces.
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>


namespace fw3::cli::platform {

// The characters that part a path's components, and whether a path may
// begin with a drive ("C:").
#if defined(_WIN32)
inline constexpr const char *kSeparators = "/\\";
inline constexpr bool kDrives = true;
#else
inline constexpr const char *kSeparators = "/";
inline constexpr bool kDrives = false;
#endif
// Whether the lists a user writes end their lines in CR LF (no name ends
// in CR).
#if defined(_WIN32)
inline constexpr bool kCrLfLines = true;
#else
inline constexpr bool kCrLfLines = false;
#endif

// The file a path names (links followed); `known` false when there is none.
struct FileId {
    bool known = false;
    uint64_t device = 0, inode = 0;
    // The file system is not known, only the file's number on it: the
    // number alone is compared (a refusal too many is no loss; an output
    // written over its input is).
    bool anyDevice = false;
    bool operator==(const FileId &other) const {
        return known && other.known && inode == other.inode &&
               (anyDevice || other.anyDevice || device == other.device);
    }
};

// Called first thing in main. Returns the arguments as UTF-8: on Windows
// taken from the wide command line (the console is set to UTF-8 and the
// standard streams to binary, so that every output gets the same bytes as
// on other systems: LF line ends); elsewhere `argv` itself.
char **Arguments(int &argc, char **argv);

// Gives the console back the code page it had before Arguments set it to
// UTF-8 (on Windows; elsewhere nothing): at exit, and from the handler of
// console events, which ends the process without the handlers of exit.
void GiveBackConsole();

// Whether standard error is a terminal that takes the progress bar's
// control sequences.
bool StderrIsTerminal();

// Whether standard output is a terminal.
bool StdoutIsTerminal();

// Descriptors (the C runtime's on Windows). Reads up to `size` bytes, a
// signal's interruption retried: the count, 0 at the end, -1 with errno
// set.
long ReadSome(int fd, char *buffer, size_t size);
// Writes up to `size` bytes, a signal's interruption retried: the count,
// or -1 with errno set.
long WriteSome(int fd, const char *bytes, size_t size);
// Closes `fd`: 0, or -1 with errno set.
int CloseDescriptor(int fd);

// A UTF-8 path as the standard library's file streams take it.
std::filesystem::path PathOf(const std::string &utf8);

// The modification time of the file at `path`, for the outputs made from
// it. Throws host::Error(kInput) when it cannot be read.
struct timespec ModifiedTime(const std::string &path);

// Whether `path` names a directory (links followed).
bool IsDirectory(const std::string &path);

// Where `path` leads to something that exists and is no regular file (a
// device such as /dev/null or NUL, a pipe) or to a descriptor of the process
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N): a descriptor that writes to it
// straight. -1 where it leads to a regular file or to nothing, `target` then
// naming the file to write, symbolic links followed (so that the file is
// replaced, the links kept). Throws host::Error(kOutput) for a directory
// ("cannot write PATH: Is a directory") or what cannot be opened.
int OpenUnlessRegular(const std::string &path, std::string &target);

// The file standard input reads, when it is a regular file.
FileId StandardInputIdentity();

// A file for the program's own use, without a name where the system can
// make one (else removed by the time it is closed, or when the program
// ends): in $TMPDIR (else /tmp), on Windows in the user's temporary folder.
class ScratchFile {
public:
    // Null when none can be made (`error` then says why).
    static std::unique_ptr<ScratchFile> Make(std::string &error);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Throw host::Error(kOutput) on failure ("cannot write a temporary
    // file: ...").
    void WriteAt(uint64_t offset, std::string_view bytes);
    // Reads up to `size` bytes at `offset`; fewer only at the end.
    size_t ReadAt(uint64_t offset, char *buffer, size_t size);
    // A path that opens it for reading while it exists.
    const std::string &path() const { return path_; }

private:
    ScratchFile() = default;
    intptr_t handle_ = -1;
    std::string path_;
};

}  // namespace fw3::cli::platform
