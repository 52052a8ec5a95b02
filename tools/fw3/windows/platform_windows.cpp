// The fw3 command's own needs on Windows (platform.h): arguments from the
// wide command line, the console in UTF-8, files through the wide API.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/errors.h"
#include "fw3host/wide_names.h"
#include "fw3host/windows_system.h"
#include "sys/message_buffer.h"
#include "sys/names.h"
#include "sys/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace fw3::cli::platform {
namespace {

namespace win = host::windows;
using host::Error;

// Standard error is a console that reads the progress bar's sequences.
bool gTerminal = false;
UINT gConsoleOutput = 0;  // the console's page before, given back at the end (0: not changed)

[[noreturn]] void Fail(const std::string &what, DWORD code) {
    throw Error(Error::Kind::kOutput, what + ": " + win::ErrorText(code));
}

}  // namespace

void GiveBackConsole() {
    if (gConsoleOutput != 0) SetConsoleOutputCP(gConsoleOutput);
}

char **Arguments(int &argc, char **argv) {
    // The bytes as they are in files and pipes, and on the console, which
    // reads them as UTF-8: LF line ends everywhere, as on other systems.
    for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
    const UINT before = GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        gConsoleOutput = before;
        std::atexit(GiveBackConsole);
    }
    // Messages to standard error in one write each: the console otherwise
    // gets every piece of a line, down to single bytes, in a write of its own.
    // Never destroyed: the streams' own clean-up flushes it at the end.
    static MessageBuffer *messages = new MessageBuffer([](std::string_view text) {
        HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
        DWORD written = 0;
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    });
    std::cerr.rdbuf(messages);
    // A line is handed on at its end, not at each piece of it.
    std::cerr.unsetf(std::ios::unitbuf);
    DWORD mode = 0;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    gTerminal = GetConsoleMode(err, &mode) != 0 &&
                ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                 SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);

    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    static std::vector<std::string> strings;
    static std::vector<char *> pointers;
    for (int i = 0; i < count; ++i) strings.push_back(win::Utf8(wide[i]));
    LocalFree(wide);
    for (std::string &s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = count;
    return pointers.data();
}

bool StderrIsTerminal() { return gTerminal; }

bool StdoutIsTerminal() { return _isatty(1) != 0; }

long ReadSome(int fd, char *buffer, size_t size) {
    const unsigned most = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    for (;;) {
        const int n = _read(fd, buffer, most);
        if (n >= 0 || errno != EINTR) return n;
    }
}

long WriteSome(int fd, const char *bytes, size_t size) {
    const unsigned most = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    for (;;) {
        const int n = _write(fd, bytes, most);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int CloseDescriptor(int fd) { return _close(fd); }

std::filesystem::path PathOf(const std::string &utf8) { return std::filesystem::path(win::SystemPath(utf8)); }

// FILETIME counts 100 ns from 1601; a timespec seconds from 1970.
constexpr uint64_t kFrom1601To1970 = 116444736000000000ULL;

struct timespec ModifiedTime(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::SystemPath(path).c_str(), GetFileExInfoStandard, &data))
        throw Error(Error::Kind::kInput, win::ErrorText(GetLastError()));
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    struct timespec at {};
    const uint64_t since = ticks > kFrom1601To1970 ? ticks - kFrom1601To1970 : 0;
    at.tv_sec = static_cast<time_t>(since / 10000000);
    at.tv_nsec = static_cast<long>(since % 10000000 * 100);
    return at;
}

bool IsDirectory(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(win::SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int OpenUnlessRegular(const std::string &path, std::string &target) {
    target = path;
    const std::wstring wide = win::SystemPath(path);
    HANDLE probe = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(probe);
    const bool directory = type == FILE_TYPE_DISK && GetFileInformationByHandle(probe, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(probe);
    if (directory) throw Error(Error::Kind::kOutput, "cannot write " + ShownName(path) + ": Is a directory");
    if (type == FILE_TYPE_DISK) return -1;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("cannot open " + ShownName(path), GetLastError());
    return _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
}

FileId StandardInputIdentity() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_DISK) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(in, &info)) {
        FileId file{true, info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        // A handle the system gave no volume (serial 0: wine 9 and later, for
        // a file of the host system redirected to the program, while the
        // same file opened by its name has one): the number alone compared.
        file.anyDevice = info.dwVolumeSerialNumber == 0;
        return file;
    }
    // A handle that answers only with the file's id (wine's over a file of
    // the host system): the same number, its volume not known.
    FILE_ID_INFO id{};
    if (!GetFileInformationByHandleEx(in, FileIdInfo, &id, sizeof id)) return {};
    uint64_t number = 0;
    std::memcpy(&number, id.FileId.Identifier, sizeof number);
    FileId file{true, id.VolumeSerialNumber, number};
    file.anyDevice = true;
    return file;
}

// In the user's temporary folder, deleted by the system when its handle is
// closed, whatever ends the program; others may read it meanwhile (the
// session reads standard input's copy by its name).
std::unique_ptr<ScratchFile> ScratchFile::Make(std::string &error) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) {
        error = win::ErrorText(GetLastError());
        return nullptr;
    }
    std::unique_ptr<ScratchFile> file(new ScratchFile);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = win::Utf8(dir) + "fw3-scratch-" + RandomSuffix() + ".tmp";
        HANDLE h = CreateFileW(win::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file->handle_ = reinterpret_cast<intptr_t>(h);
            file->path_ = path;
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error = win::ErrorText(GetLastError());
    return nullptr;
}

ScratchFile::~ScratchFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

void ScratchFile::WriteAt(uint64_t offset, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, DWORD(1) << 30));
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, size, &wrote, &at) || wrote == 0)
            Fail("cannot write a temporary file", GetLastError());
        done += wrote;
    }
}

size_t ScratchFile::ReadAt(uint64_t offset, char *buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<size_t>(size - done, DWORD(1) << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer + done, want, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            Fail("cannot read a temporary file", GetLastError());
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace fw3::cli::platform
