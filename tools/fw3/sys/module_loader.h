// Parts of fw3 whose libraries are large live in modules beside it
// (fw3-office.so, fw3-serve.so), loaded the first time a command needs
// one: every other command starts without those libraries.
#pragma once

#include <string>

namespace fw3::cli {

struct LoadedModule {
    void *entry = nullptr;  // the entry point looked up, or null
    std::string error;      // why there is none: one line
};

// `module` (a file name) loaded from beside the program, then from where an
// installation puts it, and its symbol `entry` looked up. `what` names the
// module in messages ("the office formats' module"). The module stays
// loaded until the process ends.
LoadedModule LoadModuleEntry(const char *module, const char *entry, const char *what);

}  // namespace fw3::cli
