// The writers: each is a DocumentSink that turns the events of one document
// into one output format, in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fw3host/codepage.h"
#include "fw3host/codepage_guess.h"
#include "fw3host/events.h"
#include "fw3host/session.h"
#include "output/output.h"

namespace fw3::cli {

struct WriterOptions {
    const host::CodePage *codePage = nullptr;
    // How codePage was chosen from the document's texts; null when -e gave it.
    const host::CodePageGuess *codePageGuess = nullptr;
    std::string title;  // the document's name, for HTML
    // html: the sections alone, without the page's head and foot, for a
    // page that shows them inside its own (its style is HtmlStyle()).
    bool fragment = false;
    // csv: the section to write (0: every table section), header rows.
    uint32_t section = 0;
    bool databaseHeader = true;
    bool spreadsheetHeader = false;
    // text: the line width in columns; -1: the text area the document's
    // margins give (65 columns); 0: no wrapping.
    int32_t width = -1;
    bool markup = false;  // text: attributes as *bold*, /italic/, _underlined_
    // csv: a UTF-8 byte-order mark first; formula-like cells made text.
    bool csvBom = false;
    bool csvSpreadsheet = false;
};

using WriterPtr = std::unique_ptr<host::DocumentSink>;

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeHtmlWriter(ByteSink &out, const WriterOptions &options);
// The style sheet of the HTML writer's pages.
const char *HtmlStyle();
WriterPtr MakeJsonWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeInfoWriter(ByteSink &out, const WriterOptions &options);
WriterPtr MakeMarkdownWriter(ByteSink &out, const WriterOptions &options);

// CSV: every selected table section goes to the sink that `open` returns
// for it (the same sink for all, or one file per section).
using CsvOpen = std::function<ByteSink &(const host::SectionInfo &)>;
class CsvWriter : public host::DocumentSink {
public:
    // Thrown, with --section N, when the next section after N begins: the
    // rest of the document is not needed (nor read, as for the other
    // formats).
    struct SectionWritten {};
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
    void Field(std::string_view bytes);  // in the document's code page
    void EndLine();
    CsvOpen open_;
    WriterOptions options_;
    ByteSink *out_ = nullptr;
    std::string line_, utf8_;
    size_t fieldsInLine_ = 0;
    bool bomPending_ = false;  // line_ begins with the byte-order mark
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
// The same field for a spreadsheet program: a text that would be read as a
// formula (it starts with =, +, -, @, a tab or a carriage return and is not
// a plain number) gets a leading apostrophe.
void AppendSpreadsheetCsvField(std::string &out, std::string_view utf8);

}  // namespace fw3::cli
