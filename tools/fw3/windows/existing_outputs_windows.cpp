// The listing of existing_outputs.h on Windows: by the output directory's
// path (held open, so it leads where it did), junctions and links taken
// for no file.
#include <windows.h>

#include <functional>
#include <string>

#include "convert/existing_outputs.h"
#include "fw3host/errors.h"
#include "fw3host/windows_system.h"
#include "sys/names.h"

namespace fw3::cli {
namespace {

namespace win = host::windows;

bool Regular(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

bool RegularFileIn(const OutputDir &dir, const std::string &name) {
    const DWORD attributes = GetFileAttributesW(win::SystemPath(dir.path() + "/" + name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && Regular(attributes);
}

void ForEachNameIn(const OutputDir &dir, const std::function<void(const std::string &name, bool regular)> &each) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(win::SystemPath(dir.path() + "/*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return;  // not even "." (a drive's root)
        throw host::Error(host::Error::Kind::kOutput, "cannot list " + ShownName(dir.path()) + ": " + win::ErrorText(code));
    }
    do {
        each(win::Utf8(found.cFileName), Regular(found.dwFileAttributes));
    } while (FindNextFileW(find, &found));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES)
        throw host::Error(host::Error::Kind::kOutput, "cannot list " + ShownName(dir.path()) + ": " + win::ErrorText(end));
}

}  // namespace fw3::cli
