// Which office formats this fw3 was built with, where their packages may
// go, and the module that writes them (office_module.h), loaded once, the
// first time it is needed.
#include <unistd.h>

#include <iostream>
#include <string>

#include "fw3host/errors.h"
#include "office.h"
#include "module_loader.h"
#include "office_module.h"

namespace fw3::cli {

using host::Error;

// Decides whether an office format can be written and builds its writer. FormatUnavailable gives
// the verdict of the build, and both CheckFormatOutput and OfficeWriter ask it before they call
// LoadModule, so a format left out of the build never causes a load. CheckFormatOutput reports a
// refusal on standard error and returns an exit code, whereas the three Make functions go through
// OfficeWriter, which throws host::Error. Both paths share the one module that LoadModule keeps.
bool IsOfficeFormat(Format format) {
    return format == Format::kOdt || format == Format::kOds || format == Format::kXlsx;
}

// Null means that nothing in the build stands in the way, which is also the answer for formats
// that are not office formats; otherwise the result is a string literal that the caller must not
// free.
const char *FormatUnavailable(Format format) {
#if defined(_WIN32)
    if (IsOfficeFormat(format))
        return "ODT, ODS and XLSX are not part of fw3 for Windows: convert on Linux, or to HTML or CSV, which office "
               "programs open";
#endif
    switch (format) {
        case Format::kOdt:
        case Format::kOds:
#ifdef FW3_HAVE_ODF
            return nullptr;
#else
            return "ODT and ODS are not built into this fw3 (it was built without libxml2 and minizip)";
#endif
        case Format::kXlsx:
#ifdef FW3_HAVE_XLSX
            return nullptr;
#else
            return "XLSX is not built into this fw3 (it was built without libxlsxwriter)";
#endif
        default: return nullptr;
    }
}

namespace {

// Loaded once: its writers may be in use on any worker.
const LoadedModule &LoadModule() {
    // A local static is initialised once even when several workers arrive together. A result with
    // a null entry is kept too, so later calls see the same error instead of trying again.
    static const LoadedModule module = LoadModuleEntry(kOfficeModule, kOfficeEntry, "the office formats' module");
    return module;
}

}  // namespace

const char *OfficeFormatNotes(Format format) {
    switch (format) {
        case Format::kOdt:
            return "Keeps: each section's name as a heading; paragraphs with their alignment, indents and tab stops;\n"
                   "bold, italic, underline; page markers as page breaks; spreadsheets and databases as tables\n"
                   "with their column widths (a database's field names as a header row).\n"
                   "Cannot keep: the fixed-pitch layout of the screen (the text takes the word processor's font).\n"
                   "More in docs/office-formats.md.";
        case Format::kOds:
        case Format::kXlsx:
            return "Keeps: each spreadsheet and database section as a sheet named after it (a database's field\n"
                   "names as a header row), column widths, alignment, bold, italic, underline; the text of word\n"
                   "sections on a last sheet named Text, a paragraph per row. A cell is a number only when its text\n"
                   "is a plain decimal number shown the same way (12.50, not 007, 1,000 or 1e5); everything else\n"
                   "stays text, never a formula.\n"
                   "Cannot keep: formulas (a cell keeps the text it shows); XLSX holds at most 1048576 rows and\n"
                   "16384 columns a sheet. More in docs/office-formats.md.";
        default: return nullptr;
    }
}

int CheckFormatOutput(Format format, bool toStandardOutput) {
    if (const char *why = FormatUnavailable(format)) {
        std::cerr << "fw3: " << why << "\n";
        return kExitFailed;
    }
    // Other formats leave here, so they may go to a terminal and never load the module.
    if (!IsOfficeFormat(format)) return kExitOk;
    if (toStandardOutput && isatty(1)) {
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

namespace {

// Repeats the build and module checks and throws, so it does not depend on CheckFormatOutput
// having run first.
WriterPtr OfficeWriter(Format format, ByteSink &out, const WriterOptions &options) {
    if (const char *why = FormatUnavailable(format)) throw Error(Error::Kind::kOutput, why);
    const LoadedModule &module = LoadModule();
    if (module.entry == nullptr) throw Error(Error::Kind::kLoad, module.error);
    // The cast must match the signature the module exports under kOfficeEntry, since the compiler
    // cannot check it across the load. The format crosses as an int, and the returned raw pointer
    // goes straight into a WriterPtr.
    return WriterPtr(reinterpret_cast<OfficeEntry>(module.entry)(static_cast<int>(format), out, options));
}

}  // namespace

WriterPtr MakeOdtWriter(ByteSink &out, const WriterOptions &options) { return OfficeWriter(Format::kOdt, out, options); }
WriterPtr MakeOdsWriter(ByteSink &out, const WriterOptions &options) { return OfficeWriter(Format::kOds, out, options); }
WriterPtr MakeXlsxWriter(ByteSink &out, const WriterOptions &options) {
    return OfficeWriter(Format::kXlsx, out, options);
}

}  // namespace fw3::cli
