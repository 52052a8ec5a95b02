#include "serve/serve_module.h"

#include <exception>
#include <iostream>
#include <type_traits>

// Default visibility: the one symbol fw3 looks up in the module. Nothing
// thrown leaves it.
extern "C" __attribute__((visibility("default"))) int fw3_serve(const fw3::cli::ServeOptions &options) {
    try {
        return fw3::cli::ServeCollection(options);
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "fw3: serve stopped by an unexpected error\n";
    }
    return fw3::cli::kExitFailed;
}
// The entry point's type is the one fw3 calls it through.
static_assert(std::is_same_v<decltype(&fw3_serve), fw3::cli::ServeEntry>);
