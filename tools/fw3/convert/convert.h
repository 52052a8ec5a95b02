// Converting one document: the filter session and the writer of a format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "convert/commands.h"
#include "fw3host/codepage.h"
#include "fw3host/codepage_choice.h"
#include "fw3host/errors.h"
#include "fw3host/filter_library.h"
#include "fw3host/session.h"
#include "writers/writers.h"

namespace fw3::cli {

struct ConvertResult {
    uint32_t tablesSeen = 0, tablesWritten = 0;
    // Set when the document was damaged and --salvage wrote what was read
    // before the damage.
    std::optional<host::Damage> damage;
};

// Reads the document at `path` through `session` and writes it in
// `format`: to `out`, or for CSV to the sinks `csvOpen` gives. Every format
// but the trace writes only what the document shows (host::ShownContent),
// and with options.section (but for CSV, which chooses its own, and the
// trace and the summary, which show the whole document) only that section.
// Throws host::Error; a trace that fails has its calls up to the failure
// written to `out` first.
ConvertResult ConvertDocument(host::Session &session, Format format, const std::string &path,
                              const WriterOptions &options, ByteSink *out, const CsvOpen &csvOpen);

// The same for a document that `read` reads: it hands the whole document
// to the sink (and every call to the observer when one is given), as
// Session::Run does.
using DocumentRead = std::function<void(host::DocumentSink &, host::CallObserver *)>;
ConvertResult ConvertWith(const DocumentRead &read, Format format, const WriterOptions &options, ByteSink *out,
                          const CsvOpen &csvOpen);

// A CSV conversion that found no table section before its document's
// damage fails with the damage: Error(kDamaged).
void CheckTableBeforeDamage(const ConvertResult &result);

// The session's limits the options set.
host::SessionLimits LimitsOf(const CommonOptions &options);

// The command line's text and CSV options into a writer's.
void ApplyFormatOptions(const FormatOptions &given, WriterOptions &options);

// 0 when a document can be written in `format` (to standard output, which
// must not be a terminal for the binary office formats, or to files) and,
// for an office format, the module loads; otherwise one line on standard
// error and the exit status.
int CheckFormatOutput(Format format, bool toStandardOutput);

// The line for a failed document: "fw3: NAME: reason", the name shown as
// ShownName shows it, the reason on the same line.
std::string FailureLine(const std::string &name, const host::Error &error);

// The warning for a document written up to its damage: "fw3: NAME: damaged
// at byte N: reason; wrote what could be read before it".
std::string DamageLine(const std::string &name, const host::Damage &damage);

// The usage line for a code page -e names that cannot serve (`why`: the
// host library's reason); `autoToo`: auto is one of the values taken.
std::string EncodingUsageLine(const std::string &why, bool autoToo);

// The code page -e names, or the automatic choice; null, after a usage
// error line on standard error, when iconv does not know the page.
std::unique_ptr<host::CodePageChooser> CodePageOrUsage(const CommonOptions &options);

// The code page for one document: read first for an automatic choice,
// except for the trace, which shows the bytes as they are.
host::CodePageChooser::Choice ChooseCodePage(const host::CodePageChooser &chooser, const host::FilterLibrary &filter,
                                             Format format, const std::string &path);

// Loads the filter named by the options, the environment or the defaults.
std::unique_ptr<host::FilterLibrary> LoadFilter(const CommonOptions &options);

// The name of the CSV file for a table section of the document `stem`.
std::string CsvFileName(const std::string &stem, uint32_t sectionIndex);

// A file name without its directory and its .fw3 extension (any case).
std::string DocumentStem(const std::string &path);

// The document's name in the outputs that show it (HTML's title, the
// summary, the JSON file record): its stem, quoted when it holds characters
// that are not printable (ShownName).
std::string DocumentTitle(const std::string &stem);

}  // namespace fw3::cli
