// The office formats of fw3: ODT and ODS (librevenge and libodfgen), XLSX
// (libxlsxwriter). Each is built in when its libraries were found at build
// time; without them fw3 says so and converts nothing.
#pragma once

#include <string>

#include "formats/format.h"
#include "writers/writers.h"

namespace fw3::cli {

// The office writers live in a module of their own, fw3-office.so
// (office/office_module.h), loaded the first time an office format is
// asked for. Its entry point, by this name: a new writer of `format` (a
// Format) for `out`. Throws host::Error as the writers do.
inline constexpr const char *kOfficeEntry = "fw3_office_writer";
using OfficeEntry = host::DocumentSink *(*)(int format, ByteSink &out, const WriterOptions &options);

inline constexpr const char *kOfficeModule = "fw3-office.so";

// What an office format keeps of a document and what it cannot, for its
// command's help: ODT's, and the workbooks' (ODS and XLSX).
inline constexpr const char *kOdtNotes =
    "Keeps: each section's name as a heading; paragraphs with their alignment, indents and tab stops;\n"
    "bold, italic, underline; page markers as page breaks; spreadsheets and databases as tables\n"
    "with their column widths (a database's field names as a header row).\n"
    "Cannot keep: the fixed-pitch layout of the screen (the text takes the word processor's font).\n"
    "More in docs/office-formats.md.";
inline constexpr const char *kWorkbookNotes =
    "Keeps: each spreadsheet and database section as a sheet named after it (a database's field\n"
    "names as a header row), column widths, alignment, bold, italic, underline; the text of word\n"
    "sections on a last sheet named Text, a paragraph per row. A cell is a number only when its text\n"
    "is a plain decimal number shown the same way (12.50, not 007, 1,000 or 1e5); everything else\n"
    "stays text, never a formula.\n"
    "Cannot keep: formulas (a cell keeps the text it shows); XLSX holds at most 1048576 rows and\n"
    "16384 columns a sheet. More in docs/office-formats.md.";

// Null when this fw3 writes ODT and ODS (or XLSX); otherwise why it does not.
const char *OdfUnavailable();
const char *XlsxUnavailable();

// Null when this fw3 writes `format`; otherwise why it does not.
const char *FormatUnavailable(Format format);

// Null when the office module loads; otherwise why it does not.
const char *OfficeModuleMissing();

// A writer of an office format: a whole package, written to `out` at the
// end of the document, made by the office module (office_module.h). Throws
// host::Error: kOutput when the format is not built in, kLoad when the
// module cannot be loaded.
WriterPtr MakeOfficeWriter(Format format, ByteSink &out, const WriterOptions &options);

}  // namespace fw3::cli
