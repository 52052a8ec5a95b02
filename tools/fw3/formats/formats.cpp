/*
 * Holds the table that ties each output format to its command word, file extension, help, media
 * type and writer factory, and the lookups into it. A format's number is the index of its row, so
 * lookup by format is a plain array access, while lookup by word scans the rows. The table is a
 * compile-time constant, so the references, pointers and span handed out stay valid for the whole
 * run and can be read from several threads without a lock.
 */
#include "formats/formats.h"

#include <array>
#include <span>
#include <string_view>

#include "formats/office.h"
#include "writers/writers.h"

namespace fw3::cli {

namespace {

constexpr const char *kPlainText = "text/plain; charset=utf-8";

// A row's make pointer takes just a sink and options, so each office format needs its own function
// to supply the format that MakeOfficeWriter expects.
WriterPtr NewOdt(ByteSink &out, const WriterOptions &options) { return MakeOfficeWriter(Format::kOdt, out, options); }
WriterPtr NewOds(ByteSink &out, const WriterOptions &options) { return MakeOfficeWriter(Format::kOds, out, options); }
WriterPtr NewXlsx(ByteSink &out, const WriterOptions &options) { return MakeOfficeWriter(Format::kXlsx, out, options); }

// The size is written out on purpose to be matched: with a row too few, the last element would be
// zero-filled, its format would read as kText, and the check below would stop the build.
constexpr std::array<FormatRow, 10> kRows{{
    {Format::kText, "text", ".txt", "Write the document as plain text",
     false, false, nullptr, kPlainText, MakeTextWriter, nullptr},
    {Format::kHtml, "html", ".html", "Write the document as one standalone HTML5 page",
     false, false, nullptr, "text/html; charset=utf-8", MakeHtmlWriter, nullptr},
    {Format::kCsv, "csv", ".csv", "Write a spreadsheet or database section as RFC 4180 CSV",
     false, false, nullptr, "text/csv; charset=utf-8", nullptr, nullptr},
    {Format::kJson, "json", ".json", "Write the whole document as JSON",
     false, false, nullptr, "application/json", MakeJsonWriter, nullptr},
    {Format::kTrace, "trace", ".trace", "Print every output-routine call of the filter, one per line",
     true, false, nullptr, kPlainText, nullptr, nullptr},
    {Format::kInfo, "info", ".info", "List the document's sections with their type, name and size",
     true, false, nullptr, kPlainText, MakeInfoWriter, nullptr},
    {Format::kMarkdown, "md", ".md", "Write the document as Markdown (CommonMark with pipe tables)",
     false, false, nullptr, nullptr, MakeMarkdownWriter, nullptr},
    {Format::kOdt, "odt", ".odt", "Write the whole document as an OpenDocument text (.odt)",
     false, true, kOdtNotes, nullptr, NewOdt, OdfUnavailable},
    {Format::kOds, "ods", ".ods", "Write the tables as sheets of an OpenDocument spreadsheet (.ods)",
     false, true, kWorkbookNotes, nullptr, NewOds, OdfUnavailable},
    {Format::kXlsx, "xlsx", ".xlsx", "Write the tables as sheets of an Excel workbook (.xlsx)",
     false, true, kWorkbookNotes, nullptr, NewXlsx, XlsxUnavailable},
}};

// Each row stands at its format's number.
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<size_t>(kRows[i].format) != i) return false;
    return true;
}
static_assert(RowsInOrder());

}  // namespace

std::span<const FormatRow> FormatRows() { return kRows; }

// No range check: a number from outside must be validated before it is cast to Format and passed
// here.
const FormatRow &RowOf(Format format) { return kRows[static_cast<size_t>(format)]; }

// The match is exact and case-sensitive: "md" finds the Markdown row, while "MD", ".md" and
// "markdown" give null.
const FormatRow *RowNamed(std::string_view word) {
    for (const FormatRow &row : kRows)
        if (word == row.word) return &row;
    return nullptr;
}

const char *FormatExtension(Format format) { return RowOf(format).extension; }

}  // namespace fw3::cli
