// fw3 serve and fw3 index: the module that holds the server and the index,
// loaded when one of them is run.
#include <iostream>

#include "sys/module_loader.h"
#include "serve/serve_module.h"

namespace fw3::cli {
namespace {

template <typename Entry, typename Options>
int RunEntry(const char *entry, const Options &options) {
    const LoadedModule module = LoadModuleEntry(kServeModule, entry, "the serve command's module");
    if (module.entry == nullptr) {
        std::cerr << "fw3: " << module.error << "\n";
        return kExitFailed;
    }
    return reinterpret_cast<Entry>(module.entry)(options);
}

}  // namespace

int RunServe(const ServeOptions &options) { return RunEntry<ServeEntry>(kServeEntry, options); }
int RunIndex(const IndexOptions &options) { return RunEntry<IndexEntry>(kIndexEntry, options); }

}  // namespace fw3::cli
