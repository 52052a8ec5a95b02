/*
 * Works out where the filter library lies, then loads it and gathers its routines. Choosing a path
 * and loading are separate steps: the constructor takes whatever path it is given and does no
 * searching. A library is accepted only when it has every expected export and a full routine
 * table; otherwise the constructor throws a kLoad error.
 */
#include "fw3host/filter_library.h"

#include <string>
#include <vector>

#include "fw3host/errors.h"
#include "fw3host/filter_library_system.h"

namespace fw3::host {

const char *FilterFileName() { return system::LibraryFileName(); }

std::vector<std::string> DefaultFilterCandidates() {
    std::vector<std::string> out;
    const std::string dir = system::ExecutableDirectory();
    if (!dir.empty()) {
        out.push_back(dir + "/" + FilterFileName());
        // ../lib beside the program's directory: the program in PREFIX/bin.
        const size_t up = dir.find_last_of(system::kSeparators);
        // For example, a program in /opt/x/bin adds /opt/x/lib.
        if (up != std::string::npos) out.push_back(dir.substr(0, up) + "/lib/" + FilterFileName());
    }
#ifdef FW3_FILTER_BUILD_PATH
    out.push_back(FW3_FILTER_BUILD_PATH);
#endif
#ifdef FW3_FILTER_INSTALL_LIBDIR
    out.push_back(std::string(FW3_FILTER_INSTALL_LIBDIR) + "/" + FilterFileName());
#endif
    return out;
}

std::string ResolveFilterPath(const FilterLocation &where) {
    // An explicit path is returned unchecked, so a wrong one shows up only at loading.
    if (!where.explicitPath.empty()) return where.explicitPath;
    if (where.useEnvironment) {
        const std::string env = system::EnvironmentVariable("FW3_FILTER");
        if (!env.empty()) return env;
    }
    std::vector<std::string> candidates = DefaultFilterCandidates();
    for (const std::string &c : candidates)
        if (system::IsRegularFile(c)) return c;
    // With no candidate on disk the first is still returned, giving the caller a path to try or
    // report.
    return candidates.empty() ? std::string(FilterFileName()) : candidates.front();
}

// VwGetRtns comes first, which shifts the rest by one: table entry i belongs to name i + 1.
const std::vector<std::string> &FilterLibrary::ExportNames() {
#define FW3_EXPORT_NAME(number, name, member, type, result, params) #name,
    static const std::vector<std::string> names = {"VwGetRtns", VW_EXPORTED_ROUTINES(FW3_EXPORT_NAME)};
#undef FW3_EXPORT_NAME
    return names;
}

FilterLibrary::FilterLibrary(const std::string &path) : path_(path) {
    std::string why;
    handle_ = system::OpenLibrary(path, why);
    if (handle_ == nullptr) throw Error(Error::Kind::kLoad, "cannot load the filter library " + path + ": " + why);
    for (const std::string &name : ExportNames()) {
        void *symbol = system::FindSymbol(handle_, name.c_str());
        if (symbol == nullptr) {
            // The destructor does not run when a constructor throws, so the handle must be closed
            // here.
            system::CloseLibrary(handle_);
            handle_ = nullptr;
            throw Error(Error::Kind::kLoad, "the filter library " + path + " does not export " + name);
        }
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(system::FindSymbol(handle_, "VwGetRtns"));
    // Zeroed first, so that an entry the filter leaves unfilled is found as null below.
    VwRoutine table[kTableRoutines] = {};
    getRtns(table, kTableRoutines);
    for (int i = 0; i < kTableRoutines; ++i) {
        if (table[i] == nullptr) {
            // For i = 0 this takes name 1, and the message counts it as entry 1.
            std::string name = ExportNames()[static_cast<size_t>(i) + 1];
            system::CloseLibrary(handle_);
            handle_ = nullptr;
            throw Error(Error::Kind::kLoad, "the routine table of the filter library " + path + " lacks entry " +
                                                std::to_string(i + 1) + " (" + name + ")");
        }
    }
    routines_ = RoutinesFromTable(table);
}

FilterLibrary::~FilterLibrary() {
    if (handle_ != nullptr) system::CloseLibrary(handle_);
}

}  // namespace fw3::host
