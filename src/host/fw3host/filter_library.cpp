/*
 * Picks the path of a shared library and loads it with dlopen into an object that owns the handle.
 * Path choice goes from explicit path to environment variable to the first default candidate that
 * is a regular file, and it opens nothing. The constructor then proves the library complete before
 * filling routines_, so a constructed object has each export and table entry present.
 */
#include "fw3host/filter_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fw3host/errors.h"

namespace fw3::host {
namespace {

namespace fs = std::filesystem;

std::string ExecutableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty string, which makes DefaultFilterCandidates() leave out
    // both places relative to the program.
    if (ec) return {};
    return exe.parent_path().string();
}

}  // namespace

const char *FilterFileName() { return "libfw3filter.so"; }

std::vector<std::string> DefaultFilterCandidates() {
    std::vector<std::string> out;
    std::string dir = ExecutableDirectory();
    if (!dir.empty()) {
        out.push_back((fs::path(dir) / FilterFileName()).string());
        // Normalizing is purely textual: /opt/x/bin/../lib becomes /opt/x/lib.
        out.push_back((fs::path(dir) / ".." / "lib" / FilterFileName()).lexically_normal().string());
    }
#ifdef FW3_FILTER_BUILD_PATH
    out.push_back(FW3_FILTER_BUILD_PATH);
#endif
#ifdef FW3_FILTER_INSTALL_LIBDIR
    out.push_back((fs::path(FW3_FILTER_INSTALL_LIBDIR) / FilterFileName()).string());
#endif
    return out;
}

std::string ResolveFilterPath(const FilterLocation &where) {
    if (!where.explicitPath.empty()) return where.explicitPath;
    if (where.useEnvironment) {
        const char *env = std::getenv("FW3_FILTER");
        // A variable set to nothing counts as unset; any other value is returned without checking
        // that the file exists.
        if (env != nullptr && *env != '\0') return env;
    }
    std::vector<std::string> candidates = DefaultFilterCandidates();
    for (const std::string &c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return candidates.empty() ? std::string(FilterFileName()) : candidates.front();
}

const std::vector<std::string> &FilterLibrary::ExportNames() {
    // VwGetRtns must stay first and the rest in table order, since the constructor names table
    // entry i by index i + 1.
    static const std::vector<std::string> names = {
        "VwGetRtns",         "VwStreamOpen",     "VwStreamSection",  "VwStreamRead",     "VwStreamTell",
        "VwStreamSeek",      "VwGetInfo",        "VwGetData",        "VwSetData",        "VwLocalUp",
        "VwLocalDown",       "VwAllocProc",      "VwFreeProc",       "VwSetUser",        "VwSetSoRtn",
        "VwStreamClose",     "VwGetSectionData", "VwSetSectionData", "VwStreamReadRecord", "VwDoSpecial"};
    return names;
}

FilterLibrary::FilterLibrary(const std::string &path) : path_(path) {
    // A bare name would make dlopen search the system paths; a path with a
    // slash loads exactly that file.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here instead of at a first call later.
    handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        throw Error(Error::Kind::kLoad,
                    "cannot load the filter library " + path + ": " + (why != nullptr ? why : "unknown error"));
    }
    for (const std::string &name : ExportNames()) {
        dlerror();
        void *symbol = dlsym(handle_, name.c_str());
        if (symbol == nullptr) {
            // The destructor does not run when a constructor throws, so the handle is closed here.
            dlclose(handle_);
            handle_ = nullptr;
            throw Error(Error::Kind::kLoad, "the filter library " + path + " does not export " + name);
        }
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(handle_, "VwGetRtns"));
    // Zeroed first, so an entry that VwGetRtns leaves unfilled is caught as null below.
    VwRoutine table[kVwDoSpecial] = {};
    getRtns(table, kVwDoSpecial);
    for (int i = 0; i < kVwDoSpecial; ++i) {
        if (table[i] == nullptr) {
            // For i = 0 this gives VwStreamOpen, reported as entry 1.
            std::string name = ExportNames()[static_cast<size_t>(i) + 1];
            dlclose(handle_);
            handle_ = nullptr;
            throw Error(Error::Kind::kLoad, "the routine table of the filter library " + path + " lacks entry " +
                                                std::to_string(i + 1) + " (" + name + ")");
        }
    }
    routines_ = RoutinesFromTable(table);
}

FilterLibrary::~FilterLibrary() {
    // Routines taken from this library must not be called afterwards, as their code may be
    // unmapped.
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace fw3::host
