// RFC 4180 CSV: one table section per output, CRLF line ends, fields quoted
// when they hold a comma, a quote or a line end.
#include <cstdint>
#include <utility>

#include "writers.h"

namespace fw3::cli {

using namespace host;

CsvWriter::CsvWriter(CsvOpen open, const WriterOptions &options) : open_(std::move(open)), options_(options) {}
CsvWriter::~CsvWriter() = default;

// Decides whether this section is written. For a text section, or one that options_.section does
// not name, out_ stays null, and the row and field methods drop their data on that null.
void CsvWriter::BeginSection(const SectionInfo &info) {
    out_ = nullptr;
    if (info.type == SectionType::kText) return;
    // Counted before the section filter: with three table sections and one of them selected, seen_
    // grows by 3 and written_ by 1.
    ++seen_;
    if (options_.section != 0 && info.index != options_.section) return;
    // The sink belongs to whoever supplied open_ and must stay valid until EndSection, since just
    // its address is kept here.
    out_ = &open_(info);
    ++written_;
    line_.clear();
    fieldsInLine_ = 0;
    const CodePage &cp = *options_.codePage;
    if (info.type == SectionType::kDatabase && options_.databaseHeader) {
        for (const auto &f : info.fields) {
            if (fieldsInLine_++ > 0) line_ += ',';
            AppendCsvField(line_, cp.Decode(f.name));
        }
        EndLine();
    } else if (info.type == SectionType::kSpreadsheet && options_.spreadsheetHeader) {
        for (const auto &c : info.columns) {
            if (fieldsInLine_++ > 0) line_ += ',';
            AppendCsvField(line_, cp.Decode(c.name));
        }
        EndLine();
    }
}

void CsvWriter::ExtendColumns(const SectionInfo &) {}

void CsvWriter::CellValue(const Cell &cell) {
    if (out_ == nullptr) return;
    while (fieldsInLine_ < cell.column) {
        line_ += ',';
        ++fieldsInLine_;
    }
    if (fieldsInLine_++ > 0) line_ += ',';
    AppendCsvField(line_, options_.codePage->Decode(cell.text));
}

void CsvWriter::EndRow(uint32_t) {
    if (out_ != nullptr) EndLine();
}

// No column is consulted: fields land in the order of the calls, so an empty one must still be
// passed to keep its comma.
void CsvWriter::FieldData(const FieldValue &field) {
    if (out_ == nullptr) return;
    if (fieldsInLine_++ > 0) line_ += ',';
    AppendCsvField(line_, options_.codePage->Decode(field.text));
}

void CsvWriter::EndRecord(uint32_t, uint32_t) {
    if (out_ != nullptr) EndLine();
}

void CsvWriter::EndSection(const SectionInfo &) {
    // Each section's file is complete here; it waits for the end of the
    // document closed.
    if (out_ != nullptr) out_->Finish();
    out_ = nullptr;
}

// Needs a non-null out_, which the callers check or have just set. A row without cells still gives
// a bare CRLF.
void CsvWriter::EndLine() {
    line_ += "\r\n";
    out_->Write(line_);
    line_.clear();
    fieldsInLine_ = 0;
}

}  // namespace fw3::cli
