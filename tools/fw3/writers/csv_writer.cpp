// RFC 4180 CSV: one table section per output, CRLF line ends, fields quoted
// when they hold a comma, a quote or a line end. For spreadsheet programs,
// each output may begin with the UTF-8 byte-order mark (which tells them the
// encoding), and texts that they would take for formulas or turn into other
// numbers may be kept as text with a leading apostrophe.
#include <cstdint>
#include <string_view>
#include <utility>

#include "writers/writers.h"

namespace fw3::cli {

using namespace host;

CsvWriter::CsvWriter(CsvOpen open, const WriterOptions &options) : open_(std::move(open)), options_(options) {}
CsvWriter::~CsvWriter() = default;

void CsvWriter::BeginSection(const SectionInfo &info) {
    out_ = nullptr;
    // The section chosen is written: what follows is not read (as for the
    // other formats, its damage is not seen).
    if (options_.section != 0 && written_ != 0) throw SectionWritten{};
    if (info.type == SectionType::kText) return;
    ++seen_;
    if (options_.section != 0 && info.index != options_.section) return;
    out_ = &open_(info);
    ++written_;
    line_.clear();
    fieldsInLine_ = 0;
    if (options_.csvBom) line_ = "\xEF\xBB\xBF";
    bomPending_ = options_.csvBom;
    if (info.type == SectionType::kDatabase && options_.databaseHeader) {
        for (const auto &f : info.fields) {
            if (fieldsInLine_++ > 0) line_ += ',';
            Field(f.name);
        }
        EndLine();
    } else if (info.type == SectionType::kSpreadsheet && options_.spreadsheetHeader) {
        for (const auto &c : info.columns) {
            if (fieldsInLine_++ > 0) line_ += ',';
            Field(c.name);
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
    Field(cell.text);
}

void CsvWriter::EndRow(uint32_t) {
    if (out_ != nullptr) EndLine();
}

void CsvWriter::FieldData(const FieldValue &field) {
    if (out_ == nullptr) return;
    if (fieldsInLine_++ > 0) line_ += ',';
    Field(field.text);
}

void CsvWriter::EndRecord(uint32_t, uint32_t) {
    if (out_ != nullptr) EndLine();
}

void CsvWriter::EndSection(const SectionInfo &) {
    // Each section's file is complete here; it waits for the end of the
    // document closed.
    if (out_ == nullptr) return;
    // A record whose end never came (damage cut it short) is left out: its
    // fields are whole only with it. What stays is the byte-order mark of a
    // table with no lines.
    if (fieldsInLine_ > 0) line_ = bomPending_ ? "\xEF\xBB\xBF" : "";
    if (!line_.empty()) out_->Write(line_);
    line_.clear();
    out_->Finish();
    out_ = nullptr;
}

void CsvWriter::Field(std::string_view bytes) {
    utf8_.clear();
    options_.codePage->Append(utf8_, bytes);
    if (options_.csvSpreadsheet) {
        AppendSpreadsheetCsvField(line_, utf8_);
    } else {
        AppendCsvField(line_, utf8_);
    }
}

void CsvWriter::EndLine() {
    bomPending_ = false;
    line_ += "\r\n";
    out_->Write(line_);
    line_.clear();
    fieldsInLine_ = 0;
}

}  // namespace fw3::cli
