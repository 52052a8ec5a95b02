// Which office formats this fw3 was built with, and where their packages
// may go.
#include <unistd.h>

#include <iostream>

#include "fw3host/errors.h"
#include "office.h"

namespace fw3::cli {

bool IsOfficeFormat(Format format) {
    return format == Format::kOdt || format == Format::kOds || format == Format::kXlsx;
}

const char *FormatUnavailable(Format format) {
    switch (format) {
        case Format::kOdt:
        case Format::kOds:
#ifdef FW3_HAVE_ODF
            return nullptr;
#else
            return "ODT and ODS are not built into this fw3 (librevenge, libodfgen and minizip were not found "
                   "when it was built)";
#endif
        case Format::kXlsx:
#ifdef FW3_HAVE_XLSX
            return nullptr;
#else
            return "XLSX is not built into this fw3 (libxlsxwriter was not found when it was built)";
#endif
        default: return nullptr;
    }
}

int CheckFormatOutput(Format format, bool toStandardOutput) {
    if (const char *why = FormatUnavailable(format)) {
        std::cerr << "fw3: " << why << "\n";
        return kExitFailed;
    }
    if (IsOfficeFormat(format) && toStandardOutput && isatty(1)) {
        std::cerr << "fw3: a package is not written to a terminal: name a file with -o FILE, or redirect the output\n";
        return kExitUsage;
    }
    return kExitOk;
}

#ifndef FW3_HAVE_ODF
WriterPtr MakeOdtWriter(ByteSink &, const WriterOptions &) {
    throw host::Error(host::Error::Kind::kOutput, FormatUnavailable(Format::kOdt));
}
WriterPtr MakeOdsWriter(ByteSink &, const WriterOptions &) {
    throw host::Error(host::Error::Kind::kOutput, FormatUnavailable(Format::kOds));
}
#endif
#ifndef FW3_HAVE_XLSX
WriterPtr MakeXlsxWriter(ByteSink &, const WriterOptions &) {
    throw host::Error(host::Error::Kind::kOutput, FormatUnavailable(Format::kXlsx));
}
#endif

}  // namespace fw3::cli
