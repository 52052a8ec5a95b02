/*
 * Finds a shared module among a few candidate paths, loads it with dlopen and looks up one symbol
 * in it, reporting failure as text in the result.
 */
#include "sys/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fw3::cli {

namespace {

namespace fs = std::filesystem;

// Where a module may be: beside the program (the build tree), then where
// an installation puts it, by the path from the program's folder and by
// the install prefix.
std::vector<std::string> ModuleCandidates(const char *module) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        out.push_back((exe.parent_path() / module).string());
#ifdef FW3_MODULE_RELATIVE_DIR
        // The ".." parts are folded by text alone: from /a/bin, a relative folder ../lib gives
        // /a/lib.
        out.push_back((exe.parent_path() / FW3_MODULE_RELATIVE_DIR / module).lexically_normal().string());
#endif
    }
#ifdef FW3_MODULE_INSTALL_DIR
    out.push_back((fs::path(FW3_MODULE_INSTALL_DIR) / module).string());
#endif
    return out;
}

}  // namespace

LoadedModule LoadModuleEntry(const char *module, const char *entry, const char *what) {
    LoadedModule loaded;
    std::string tried;
    for (const std::string &path : ModuleCandidates(module)) {
        std::error_code ec;
        // The first regular file decides: if it fails to load, the later candidates are not tried.
        if (!fs::is_regular_file(path, ec)) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here, not at its first call. The handle stays
        // open because the entry points into the module.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char *why = handle == nullptr ? dlerror() : nullptr;
        // A module that loads but lacks the symbol leaves `why` null, which selects the "is not"
        // message.
        loaded.entry = handle != nullptr ? dlsym(handle, entry) : nullptr;
        if (loaded.entry == nullptr)
            loaded.error = why != nullptr ? std::string("cannot load ") + what + ": " + why
                                          : path + " is not " + what;
        return loaded;
    }
    loaded.error = std::string(what) + " " + module + " is not installed (looked for " + tried + ")";
    return loaded;
}

}  // namespace fw3::cli
