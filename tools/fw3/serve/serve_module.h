// fw3 serve lives in a module of its own, fw3-serve.so: the HTTP library
// and what it loads (OpenSSL, zlib, brotli) would otherwise be loaded, and
// their relocations paid, at the start of every command.
#pragma once

#include "convert/commands.h"

namespace fw3::cli {

// The module's entry point, by this name; returns the exit status.
inline constexpr const char *kServeEntry = "fw3_serve";
using ServeEntry = int (*)(const ServeOptions &options);

inline constexpr const char *kServeModule = "fw3-serve.so";

// The server itself, inside the module.
int ServeCollection(const ServeOptions &options);

}  // namespace fw3::cli
