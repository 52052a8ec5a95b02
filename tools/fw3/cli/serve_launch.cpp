// fw3 serve: the module that holds the server, loaded when the command is
// run.
#include <iostream>

#include "sys/module_loader.h"
#include "serve/serve_module.h"

namespace fw3::cli {

int RunServe(const ServeOptions &options) {
    const LoadedModule module = LoadModuleEntry(kServeModule, kServeEntry, "the serve command's module");
    if (module.entry == nullptr) {
        std::cerr << "fw3: " << module.error << "\n";
        return kExitFailed;
    }
    return reinterpret_cast<ServeEntry>(module.entry)(options);
}

}  // namespace fw3::cli
