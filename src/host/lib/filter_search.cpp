#include "fw3host/filter_search.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fw3host/errors.h"

namespace fw3::host {
namespace {

namespace fs = std::filesystem;

// The library at `path`, or Error(kLoad) whose message says where the path
// came from (`source`, or "" when it needs no saying).
std::unique_ptr<FilterLibrary> LoadFrom(const std::string &path, const std::string &source,
                                        const std::string &after = {}) {
    try {
        return std::make_unique<FilterLibrary>(path);
    } catch (const Error &e) {
        std::string message = e.what();
        // The system's reason may name the file again: once is enough.
        const std::string twice = path + ": " + path + ": ";
        if (const size_t at = message.find(twice); at != std::string::npos)
            message.erase(at + path.size() + 2, path.size() + 2);
        if (!source.empty()) message += " (" + source + ")";
        throw Error(Error::Kind::kLoad, message + after);
    }
}

// "a, b and c"
std::string Listed(const std::vector<std::string> &items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// The places as a line says them: "no libfw3filter.so in DIR, DIR and
// DIR" when every place has the library's usual name, or else "none of
// PATH and PATH".
std::string Places(const std::vector<std::string> &paths) {
    std::vector<std::string> dirs;
    for (const std::string &p : paths) {
        const fs::path path(p);
        if (path.filename() != FilterFileName()) return "none of " + Listed(paths);
        dirs.push_back(path.parent_path().string());
    }
    return std::string("no ") + FilterFileName() + " in " + Listed(dirs);
}

}  // namespace

std::unique_ptr<FilterLibrary> LoadFilterLibrary(const FilterLocation &where,
                                                 const std::vector<std::string> &candidates) {
    if (!where.explicitPath.empty()) return LoadFrom(where.explicitPath, "");
    if (where.useEnvironment) {
        const char *env = std::getenv("FW3_FILTER");
        if (env != nullptr && *env != '\0') return LoadFrom(env, "named by FW3_FILTER");
    }
    std::vector<std::string> missing;
    for (const std::string &c : candidates) {
        std::error_code ec;
        if (!fs::exists(c, ec)) {
            missing.push_back(c);
            continue;
        }
        // The first that exists is the one meant: a broken one is reported,
        // never passed over for another.
        return LoadFrom(c, "", missing.empty() ? std::string() : " (looked first: " + Places(missing) + ")");
    }
    throw Error(Error::Kind::kLoad, "no filter library found: " +
                                        (candidates.empty() ? std::string("no place to look") : Places(candidates)) +
                                        " (--filter PATH or FW3_FILTER names one)");
}

}  // namespace fw3::host
