// The office formats of fw3: ODT and ODS (libxml2 and minizip), XLSX
// (libxlsxwriter). Each is built in when its libraries were found at build
// time; without them fw3 says so and converts nothing.
#pragma once

#include <string>

#include "commands.h"
#include "writers.h"

namespace fw3::cli {

bool IsOfficeFormat(Format format);

// What an office format keeps of a document and what it cannot, for its
// command's help; null for the other formats.
const char *OfficeFormatNotes(Format format);

// Null when this fw3 writes `format`; otherwise why it does not.
const char *FormatUnavailable(Format format);

// 0 when a document can be written in `format` (to standard output, which
// must not be a terminal for the binary office formats, or to files) and,
// for an office format, the module loads; otherwise one line on standard
// error and the exit status.
int CheckFormatOutput(Format format, bool toStandardOutput);

// The writers: a whole package each, written to `out` at the end of the
// document, made by the office module (office_module.h). Throw
// host::Error: kOutput when the format is not built in, kLoad when the
// module cannot be loaded.
WriterPtr MakeOdtWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeOdsWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeXlsxWriter(ByteSink &out, const WriterOptions &options);

}  // namespace fw3::cli
