#include "serve/serve_module.h"

#include <exception>
#include <iostream>
#include <type_traits>

namespace {

// Nothing thrown leaves the module.
template <typename Options>
int Guarded(int (*run)(const Options &), const Options &options, const char *what) {
    try {
        return run(options);
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "fw3: " << what << " stopped by an unexpected error\n";
    }
    return fw3::cli::kExitFailed;
}

}  // namespace

// Default visibility: the symbols fw3 looks up in the module.
extern "C" __attribute__((visibility("default"))) int fw3_serve(const fw3::cli::ServeOptions &options) {
    return Guarded(&fw3::cli::ServeCollection, options, "serve");
}
extern "C" __attribute__((visibility("default"))) int fw3_index(const fw3::cli::IndexOptions &options) {
    return Guarded(&fw3::cli::IndexCollection, options, "index");
}
// The entry points' types are the ones fw3 calls them through.
static_assert(std::is_same_v<decltype(&fw3_serve), fw3::cli::ServeEntry>);
static_assert(std::is_same_v<decltype(&fw3_index), fw3::cli::IndexEntry>);
