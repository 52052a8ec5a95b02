#include "serve_module.h"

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
extern "C" __attribute__((visibility("default"))) int fw3_index(const fw3::cli::IndexOptions &options) {
    try {
        return fw3::cli::IndexCollection(options);
    } catch (const std::exception &e) {
        std::cerr << "fw3: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "fw3: index stopped by an unexpected error\n";
    }
    return fw3::cli::kExitFailed;
}
// The entry points' types are the ones fw3 calls them through.
static_assert(std::is_same_v<decltype(&fw3_serve), fw3::cli::ServeEntry>);
static_assert(std::is_same_v<decltype(&fw3_index), fw3::cli::IndexEntry>);
