// What loading the filter asks of the operating system: the running
// program's directory and a shared library's symbols. filter_library_posix.cpp
// (dlopen) and filter_library_windows.cpp (LoadLibrary) answer.
#pragma once

#include <string>

namespace fw3::host::system {

// The characters that part a path's components.
#if defined(_WIN32)
inline constexpr const char *kSeparators = "/\\";
#else
inline constexpr const char *kSeparators = "/";
#endif

// The file name of the filter's shared library on this system.
const char *LibraryFileName();

// The value of an environment variable as UTF-8; empty when unset.
std::string EnvironmentVariable(const char *name);

// Whether `path` names a regular file (links followed).
bool IsRegularFile(const std::string &path);

// The directory of the running program; empty when unknown.
std::string ExecutableDirectory();

// Loads the library at `path` (a bare name means the current directory,
// never the system's search path); null with the reason in `why`.
void *OpenLibrary(const std::string &path, std::string &why);
void *FindSymbol(void *library, const char *name);
void CloseLibrary(void *library);

}  // namespace fw3::host::system
