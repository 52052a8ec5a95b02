// Which office formats this fw3 was built with, where their packages may
// go, and the module that writes them (office_module.h), loaded once, the
// first time it is needed.
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "fw3host/errors.h"
#include "formats/formats.h"
#include "formats/office.h"
#include "sys/module_loader.h"
#include "sys/platform.h"
#include "office/office_module.h"

namespace fw3::cli {

using host::Error;

namespace {

#if defined(_WIN32)
constexpr const char *kNotOnWindows =
    "ODT, ODS and XLSX are not part of fw3 for Windows: convert on Linux, or to HTML or CSV, which office programs "
    "open";
#endif

}  // namespace

const char *OdfUnavailable() {
#if defined(_WIN32)
    return kNotOnWindows;
#elif defined(FW3_HAVE_ODF)
    return nullptr;
#else
    return "ODT and ODS are not built into this fw3 (it was built without librevenge, libodfgen and minizip)";
#endif
}

const char *XlsxUnavailable() {
#if defined(_WIN32)
    return kNotOnWindows;
#elif defined(FW3_HAVE_XLSX)
    return nullptr;
#else
    return "XLSX is not built into this fw3 (it was built without libxlsxwriter)";
#endif
}

const char *FormatUnavailable(Format format) {
    const FormatRow &row = RowOf(format);
    return row.unavailable == nullptr ? nullptr : row.unavailable();
}

namespace {

// Loaded once: its writers may be in use on any worker.
const LoadedModule &LoadModule() {
    static const LoadedModule module = LoadModuleEntry(kOfficeModule, kOfficeEntry, "the office formats' module");
    return module;
}

}  // namespace

int CheckFormatOutput(Format format, bool toStandardOutput) {
    if (const char *why = FormatUnavailable(format)) {
        std::cerr << "fw3: " << why << "\n";
        return kExitFailed;
    }
    if (!RowOf(format).fromModule) return kExitOk;
    if (toStandardOutput && platform::StdoutIsTerminal()) {
        std::cerr << "fw3: a package is not written to a terminal: name a file with -o FILE, or redirect the output\n";
        return kExitUsage;
    }
    // Loaded before any document is read: a module that is missing is one
    // line, not one per document.
    if (const LoadedModule &module = LoadModule(); module.entry == nullptr) {
        std::cerr << "fw3: " << module.error << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

WriterPtr MakeOfficeWriter(Format format, ByteSink &out, const WriterOptions &options) {
    if (const char *why = FormatUnavailable(format)) throw Error(Error::Kind::kOutput, why);
    const LoadedModule &module = LoadModule();
    if (module.entry == nullptr) throw Error(Error::Kind::kLoad, module.error);
    return WriterPtr(reinterpret_cast<OfficeEntry>(module.entry)(static_cast<int>(format), out, options));
}

}  // namespace fw3::cli
