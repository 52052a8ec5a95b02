// Every output format of fw3 as one row: a new format is a row of
// formats.cpp and its writer.
#pragma once

#include <span>
#include <string_view>

#include "formats/format.h"
#include "writers/writers.h"

namespace fw3::cli {

struct FormatRow {
    Format format;
    const char *word;       // the subcommand, and the word of convert --to
    const char *extension;  // the end of an output's file name
    const char *help;       // the subcommand's line in fw3 --help
    // The whole document always: no --section (the trace and the summary).
    bool wholeDocument;
    // Written by the office module: a package, never to a terminal.
    bool fromModule;
    const char *notes;      // the end of the subcommand's help, or null
    // The media type fw3 serve offers it as a download with; null: not
    // offered there.
    const char *mediaType;
    // A writer of the format to one sink; null for CSV (a sink a table
    // section) and the trace (an observer of the calls).
    WriterPtr (*make)(ByteSink &out, const WriterOptions &options);
    // Why this fw3 does not write the format, or null when it does; null
    // for the formats always built in.
    const char *(*unavailable)();
};

// The rows, in the order the subcommands are listed.
std::span<const FormatRow> FormatRows();
const FormatRow &RowOf(Format format);
// The row of a subcommand's or --to's word; null for any other word.
const FormatRow *RowNamed(std::string_view word);

// The extension an output of this format gets.
const char *FormatExtension(Format format);

}  // namespace fw3::cli
