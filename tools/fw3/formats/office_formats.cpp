// Which office formats this fw3 was built with, and the module that writes
// them (office/office_module.h), loaded once, the first time it is needed.
#include <string>

#include "fw3host/errors.h"
#include "formats/formats.h"
#include "formats/office.h"
#include "sys/module_loader.h"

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

const char *OfficeModuleMissing() {
    const LoadedModule &module = LoadModule();
    return module.entry == nullptr ? module.error.c_str() : nullptr;
}

WriterPtr MakeOfficeWriter(Format format, ByteSink &out, const WriterOptions &options) {
    if (const char *why = FormatUnavailable(format)) throw Error(Error::Kind::kOutput, why);
    const LoadedModule &module = LoadModule();
    if (module.entry == nullptr) throw Error(Error::Kind::kLoad, module.error);
    return WriterPtr(reinterpret_cast<OfficeEntry>(module.entry)(static_cast<int>(format), out, options));
}

}  // namespace fw3::cli
