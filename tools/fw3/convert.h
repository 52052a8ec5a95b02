// Converting one document: the filter session and the writer of a format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands.h"
#include "fw3host/codepage.h"
#include "fw3host/filter_library.h"
#include "writers.h"

namespace fw3::cli {

struct ConvertResult {
    uint32_t tablesSeen = 0, tablesWritten = 0;
};

// Reads the document at `path` and writes it in `format`: to `out`, or for
// CSV to the sinks `csvOpen` gives. Throws host::Error.
ConvertResult ConvertDocument(const host::FilterLibrary &filter, Format format, const std::string &path,
                              const WriterOptions &options, ByteSink *out, const CsvOpen &csvOpen);

// The code page -e names; null, after a usage error line on standard
// error, when iconv does not know it.
std::unique_ptr<host::CodePage> CodePageOrUsage(const CommonOptions &options);

// Loads the filter named by the options, the environment or the defaults.
std::unique_ptr<host::FilterLibrary> LoadFilter(const CommonOptions &options);

// The name of the CSV file for a table section of the document `stem`.
std::string CsvFileName(const std::string &stem, uint32_t sectionIndex);

// A file name without its directory and its .fw3 extension (any case).
std::string DocumentStem(const std::string &path);

}  // namespace fw3::cli
