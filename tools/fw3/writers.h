// The writers: each is a DocumentSink that turns the events of one document
// into one output format, in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fw3host/codepage.h"
#include "fw3host/events.h"
#include "fw3host/session.h"
#include "output.h"

namespace fw3::cli {

struct WriterOptions {
    const host::CodePage *codePage = nullptr;
    std::string title;  // the document's name, for HTML
    // csv: the section to write (0: every table section), header rows.
    uint32_t section = 0;
    bool databaseHeader = true;
    bool spreadsheetHeader = false;
    // text: rows a table keeps before it writes them with the widths found
    // so far (a bound on memory; later rows keep those widths or widen).
    size_t tableRows = 4096;
    size_t tableBytes = size_t(8) << 20;
};

using WriterPtr = std::unique_ptr<host::DocumentSink>;

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeHtmlWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeJsonWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeInfoWriter(ByteSink &out, const WriterOptions &options);

// CSV: every selected table section goes to the sink that `open` returns
// for it (the same sink for all, or one file per section).
using CsvOpen = std::function<ByteSink &(const host::SectionInfo &)>;
class CsvWriter : public host::DocumentSink {
public:
    CsvWriter(CsvOpen open, const WriterOptions &options);
    ~CsvWriter() override;
    void BeginSection(const host::SectionInfo &info) override;
    void ExtendColumns(const host::SectionInfo &info) override;
    void CellValue(const host::Cell &cell) override;
    void EndRow(uint32_t row) override;
    void FieldData(const host::FieldValue &field) override;
    void EndRecord(uint32_t record, uint32_t position) override;
    void EndSection(const host::SectionInfo &info) override;

    uint32_t tablesWritten() const { return written_; }  // sections written
    uint32_t tablesSeen() const { return seen_; }        // table sections in the document

private:
    void EndLine();
    CsvOpen open_;
    WriterOptions options_;
    ByteSink *out_ = nullptr;
    std::string line_;
    size_t fieldsInLine_ = 0;
    uint32_t written_ = 0, seen_ = 0;
};

// trace: every output-routine call, one line each, in the test kit's format.
// The returned observer writes the lines; the sink does nothing.
std::unique_ptr<host::CallObserver> MakeTraceObserver(ByteSink &out);

// Helpers shared by the writers.
const char *SectionTypeName(host::SectionType type);
// HTML text escaping of UTF-8 text (&, <, >, ", ').
void AppendEscapedHtml(std::string &out, std::string_view utf8);
// One RFC 4180 field.
void AppendCsvField(std::string &out, std::string_view utf8);

}  // namespace fw3::cli
