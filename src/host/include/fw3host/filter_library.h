// Loading the filter library at run time, as a real host does: dlopen, then
// the routine table from VwGetRtns.
#pragma once

#include <string>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "fw3host/routines.h"

namespace fw3::host {

// Where to look for the filter. The first that applies wins: an explicit
// path (the --filter option), the environment variable FW3_FILTER, then the
// candidates of DefaultFilterCandidates() that exist.
struct FilterLocation {
    std::string explicitPath;
    bool useEnvironment = true;
};

// The file name of the shared library on this platform.
const char *FilterFileName();

// The default places, in order: next to the running executable, the lib
// directory beside it (../lib), the build tree the host was built in, and
// the install prefix's lib directory.
std::vector<std::string> DefaultFilterCandidates();

// The path that FilterLocation selects; an empty explicit path and no
// environment variable fall back to the first candidate that exists (or the
// first candidate, so that the load error names it).
std::string ResolveFilterPath(const FilterLocation &where);

// A loaded filter. Loading checks every exported name and fetches the
// 19-entry routine table; failures throw Error(kLoad) naming the file and
// the missing export. Instances may be shared by threads: the filter keeps
// no global state and every document has its own instance record.
class FilterLibrary {
public:
    explicit FilterLibrary(const std::string &path);
    ~FilterLibrary();
    FilterLibrary(const FilterLibrary &) = delete;
    FilterLibrary &operator=(const FilterLibrary &) = delete;

    const FilterRoutines &routines() const { return routines_; }
    const std::string &path() const { return path_; }

    // The names the filter exports: VwGetRtns and the 19 table routines.
    static const std::vector<std::string> &ExportNames();

private:
    void *handle_ = nullptr;
    std::string path_;
    FilterRoutines routines_;
};

}  // namespace fw3::host
