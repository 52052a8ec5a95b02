// The walk of tree_walk.h on Windows: directories listed with
// FindFirstFileExW, each held open while its entries are walked (so that it
// stays where it is), junctions and symbolic links inside a tree neither
// followed nor taken (the entries that are reparse points are left out).
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fw3host/windows_system.h"
#include "sys/names.h"
#include "output/output.h"
#include "convert/tree_walk.h"

namespace fw3::cli {
namespace {

namespace win = host::windows;

// The directory at `path`, held open; null with the error code in `code`
// (ERROR_DIRECTORY for one that is no plain directory where `follow` is
// false).
HANDLE HoldDirectory(const std::string &path, bool follow, DWORD &code) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(win::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (follow || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
    if (plain) return h;
    CloseHandle(h);
    code = ERROR_DIRECTORY;
    return nullptr;
}

}  // namespace

bool Walker::Start(const std::string &input, const std::string &relative, bool outside) {
    const DWORD attributes = GetFileAttributesW(win::SystemPath(input).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errors_.push_back(ShownName(input) + ": " + win::ErrorText(GetLastError()));
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return StartDocument(input, relative, outside, 0);
    if (!DirectoryInside(input, outside)) return false;
    input_ = input;
    DWORD code = 0;
    HANDLE h = HoldDirectory(input, true, code);
    if (h == nullptr) {
        // A directory named on the command line that cannot be read is
        // reported (one met inside a tree is left out).
        errors_.push_back(ShownName(input) + ": " + win::ErrorText(code));
        return false;
    }
    // Names inside the tree are joined with the separator the user wrote.
    const char last = input.back();
    separator_ = input.find('\\') != std::string::npos ? '\\' : '/';
    Directory(_open_osfhandle(reinterpret_cast<intptr_t>(h), 0),
              last == '/' || last == '\\' ? input : input + separator_, relative);
    return true;
}

bool Walker::Directory(int fd, const std::string &prefix, const std::string &relative) {
    struct Holding {
        int fd;
        ~Holding() { _close(fd); }
    } holding{fd};
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(win::SystemPath(prefix + "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        errors_.push_back(ShownName(input_) + ": " + win::ErrorText(GetLastError()));
        return false;
    }
    do {
        const std::string name = win::Utf8(found.cFileName);
        if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entries.push_back({name + '/', true, 0});
        } else if (HasFw3Extension(name)) {
            entries.push_back({name, false, 0});
        }
    } while (FindNextFileW(find, &found));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        errors_.push_back(ShownName(input_) + ": " + win::ErrorText(end));
        return false;
    }
    // A directory's key ends in '/': in the order of the keys, a file
    // comes where a sort of the whole tree's paths puts it.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    const bool refused = !relative.empty() && !SafeRelativePath(relative);
    for (const Entry &e : entries) {
        if (!e.directory) {
            FoundInDirectory(prefix, e, relative, refused);
            continue;
        }
        const std::string name = e.key.substr(0, e.key.size() - 1);
        DWORD code = 0;
        HANDLE sub = HoldDirectory(prefix + name, false, code);
        if (sub == nullptr) {
            // Unreadable, or replaced by something else meanwhile: left out.
            if (code == ERROR_ACCESS_DENIED || code == ERROR_DIRECTORY || code == ERROR_FILE_NOT_FOUND ||
                code == ERROR_PATH_NOT_FOUND)
                continue;
            errors_.push_back(ShownName(input_) + ": " + win::ErrorText(code));
            return false;
        }
        if (!Directory(_open_osfhandle(reinterpret_cast<intptr_t>(sub), 0), prefix + name + separator_,
                       relative.empty() ? name : relative + "/" + name))
            return false;
    }
    return true;
}

}  // namespace fw3::cli
