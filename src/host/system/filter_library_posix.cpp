// Loading the filter on POSIX systems: dlopen.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fw3host/filter_library_system.h"

namespace fw3::host::system {

const char *LibraryFileName() { return "libfw3filter.so"; }

std::string ExecutableDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string EnvironmentVariable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void *OpenLibrary(const std::string &path, std::string &why) {
    // A bare name would make dlopen search the system paths; a path with a
    // slash loads exactly that file.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    void *handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        why = error != nullptr ? error : "unknown error";
    }
    return handle;
}

void *FindSymbol(void *library, const char *name) {
    dlerror();
    return dlsym(library, name);
}

void CloseLibrary(void *library) { dlclose(library); }

}  // namespace fw3::host::system
