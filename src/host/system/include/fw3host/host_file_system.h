// What the file-backed HostFile asks of the operating system: one file
// opened for reading, its size, reads at a position, and the words for a
// failure. host_file_posix.cpp and host_file_windows.cpp answer.
#pragma once

#include <cstdint>
#include <string>

#include "fw3host/native_file.h"

namespace fw3::host::system {

// Opens the file at `path` (UTF-8) for reading without waiting for a
// partner (a FIFO, a device). Throws Error(kInput) with the reason.
NativeFile OpenForReading(const std::string &path);

// The size of the regular file `file`. Throws Error(kInput) ("is a
// directory", "not a regular file", the system's reason) and closes the
// file when it is none.
uint64_t RegularFileSize(NativeFile file);

// Reads up to `size` bytes at `offset`: the count read, 0 at the end of the
// file, or -1 with the system's error number in `error`.
int64_t ReadAt(NativeFile file, uint8_t *buffer, uint32_t size, uint64_t offset, int &error);

void Close(NativeFile file);

// The system's words for an error number that ReadAt gave.
std::string ErrorText(int error);

}  // namespace fw3::host::system
