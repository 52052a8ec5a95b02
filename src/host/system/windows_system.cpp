#include "fw3host/windows_system.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fw3host/wide_names.h"

namespace fw3::host::windows {

namespace {

std::wstring Wide(const std::string &utf8) {
    const std::u16string units = WideFromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

// The absolute form of a path, with the "\\?\" prefix when `longForm`;
// the path as it is where the system cannot tell.
std::wstring Absolute(const std::wstring &wide, bool longForm) {
    // With no buffer the call returns the size including the closing zero; with one it returns the
    // length without it. A good second answer is therefore below need, as 12 for a need of 13, and
    // anything else gives the path back unchanged.
    const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0) return wide;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return wide;
    full.resize(got);
    if (!longForm) return full;
    // A server's share: \\server\share\... becomes \\?\UNC\server\share\...
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

std::wstring SystemPath(const std::string &utf8) {
    std::wstring wide = Wide(utf8);
    // Below the limit, with room for a temporary name's suffix: as it is.
    if (wide.size() < MAX_PATH - 40 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // The prefix switches off the system's own handling of relative names and dots, so the path
    // must be made absolute first.
    return Absolute(wide, true);
}

std::wstring AbsoluteSystemPath(const std::string &utf8) {
    std::wstring wide = Wide(utf8);
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    return Absolute(wide, wide.size() >= MAX_PATH - 40);
}

std::string Utf8(std::wstring_view wide) {
    return Utf8FromWide(std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

int ErrnoOf(uint32_t code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_MOD_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE: return EIO;
        // Zero tells the caller that the code has no counterpart.
        default: return 0;
    }
}

std::string ErrorText(uint32_t code) {
    if (const int e = ErrnoOf(code); e != 0) return std::strerror(e);
    wchar_t *text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below; inserts such as %1 stay as they are.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out = n != 0 ? Utf8(std::wstring_view(text, n)) : std::string();
    if (text != nullptr) LocalFree(text);
    // One line, without the message's closing full stop and line end.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    for (char &c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out.empty() ? "system error " + std::to_string(code) : out;
}

}  // namespace fw3::host::windows
