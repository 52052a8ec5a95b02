// fw3's modules on Windows: none. The libraries of the office formats and
// of serve are not built for Windows, so fw3.exe has neither module; the
// commands that would load one say so first (office_formats.cpp, main.cpp).
#include <string>

#include "sys/module_loader.h"

namespace fw3::cli {

LoadedModule LoadModuleEntry(const char *module, const char *, const char *what) {
    LoadedModule loaded;
    loaded.error = std::string(what) + " " + module + " is not part of fw3 for Windows";
    return loaded;
}

}  // namespace fw3::cli
