// Loading the filter on Windows: fw3filter.dll with LoadLibrary, found
// beside the program.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "fw3host/filter_library_system.h"
#include "fw3host/windows_system.h"

namespace fw3::host::system {

const char *LibraryFileName() { return "fw3filter.dll"; }

std::string ExecutableDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : windows::Utf8(std::wstring_view(path).substr(0, slash));
}

std::string EnvironmentVariable(const char *name) {
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t *value = _wgetenv(wide.c_str());
    return value != nullptr ? windows::Utf8(value) : "";
}

bool IsRegularFile(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(windows::SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void *OpenLibrary(const std::string &path, std::string &why) {
    // A bare name would make LoadLibrary search the system's directories
    // and the PATH; a path with a separator loads exactly that file, and
    // the libraries it needs are looked for beside it first.
    const bool bare = path.find_first_of("/\\:") == std::string::npos;
    const std::wstring target = windows::SystemPath(bare ? ".\\" + path : path);
    // No dialog box for a library that cannot be loaded: an error code.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(target.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(oldMode);
    // The system's own words for a file that is no DLL of this kind leave
    // their "%1" unfilled: said in words of the loader's own.
    if (module == nullptr)
        why = code == ERROR_BAD_EXE_FORMAT ? "not a 32-bit Windows DLL (a library of another system, or no library)"
                                           : windows::ErrorText(code);
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace fw3::host::system
