// The file-backed HostFile on Windows: a HANDLE opened through the wide
// API, read with ReadFile at the offsets its OVERLAPPED record gives, so
// that the windows of host_file.cpp cost one read each, as pread does.
#include <windows.h>

#include <cstdint>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/host_file_system.h"
#include "fw3host/wide_names.h"
#include "fw3host/windows_system.h"

namespace fw3::host::system {
namespace {

[[noreturn]] void Refuse(HANDLE file, const std::string &why) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    throw Error(Error::Kind::kInput, why);
}

}  // namespace

// Others may go on reading, writing, renaming and removing the file while
// it is read: the reads notice a file that shrank. A directory opens too
// (backup semantics), so that it is refused as one.
NativeFile OpenForReading(const std::string &path) {
    // "con.fw3" is the console, not a file of that name, in every folder.
    if (const std::string device = DeviceNamed(path); !device.empty())
        Refuse(INVALID_HANDLE_VALUE,
               "the document cannot be read: " + device + " is the name of a device on Windows, not of a file");
    HANDLE h = CreateFileW(windows::SystemPath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) Refuse(h, windows::ErrorText(GetLastError()));
    return h;
}

uint64_t RegularFileSize(NativeFile file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK) Refuse(file, "not a regular file");
    if (!GetFileInformationByHandle(file, &info)) Refuse(file, windows::ErrorText(GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Refuse(file, "is a directory");
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

int64_t ReadAt(NativeFile file, uint8_t *buffer, uint32_t size, uint64_t offset, int &error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(file, buffer, size, &got, &at)) return got;
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    error = static_cast<int>(code);
    return -1;
}

void Close(NativeFile file) { CloseHandle(file); }

std::string ErrorText(int error) { return windows::ErrorText(static_cast<uint32_t>(error)); }

}  // namespace fw3::host::system
