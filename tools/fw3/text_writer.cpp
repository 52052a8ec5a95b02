// Plain text: a heading line per section, paragraphs as lines (tabs kept,
// the first line indented by the paragraph's left and first-line indents in
// character columns), spreadsheets and databases as aligned tables.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table_layout.h"
#include "writers.h"

namespace fw3::cli {
namespace {

using namespace host;

// A twip is 1/1440 of an inch, so a column stands for a tenth of an inch: an indent of 720 gives 5
// columns, and a remainder is dropped.
constexpr int32_t kTwipsPerColumn = 144;

CellAlign AlignOf(uint16_t code) {
    return code == 1 ? CellAlign::kRight : code == 2 ? CellAlign::kCenter : CellAlign::kLeft;
}

class TextWriter : public DocumentSink {
public:
    // The sink and the code page are held by reference and must outlive the writer; o.codePage
    // must not be null. The options are copied.
    TextWriter(ByteSink &out, const WriterOptions &o) : out_(out), options_(o), cp_(*o.codePage) {}

    void BeginSection(const SectionInfo &info) override {
        std::string line;
        if (info.index > 1) line += '\n';
        line += "=== [" + std::to_string(info.index) + "] ";
        if (info.hasName && !info.name.empty()) {
            cp_.Append(line, info.name);
            line += ' ';
        }
        line += "(";
        line += SectionTypeName(info.type);
        line += ") ===\n";
        out_.Write(line);
        if (info.type != SectionType::kText) {
            // The table has to exist before SetHeader, which uses it unchecked. For a text section
            // table_ stays empty, and the cell, field and row calls then do nothing.
            table_.emplace(out_, options_.tableRows, options_.tableBytes);
            SetHeader(info);
        }
    }
    // Valid only while a table section is open. The header is set again from the full list in
    // info, not just from the added columns.
    void ExtendColumns(const SectionInfo &info) override { SetHeader(info); }
    void BeginParagraph(const ParagraphFormat &f) override {
        left_ = std::max(0, f.left / kTwipsPerColumn);
        // A hanging indent is a negative firstLine: left 720 with firstLine -360 starts the first
        // line at column 2 and the lines after a LineBreak at column 5. A sum below zero counts as
        // column 0.
        int32_t first = std::max(0, (f.left + f.firstLine) / kTwipsPerColumn);
        line_.assign(static_cast<size_t>(first), ' ');
    }
    void Text(std::u16string_view codes, Attributes, RunKind kind) override {
        if (kind == RunKind::kSpecialSpace) {
            // Written as U+00A0, which EndParagraph does not strip as it does plain spaces.
            for (size_t i = 0; i < codes.size(); ++i) line_ += "\xC2\xA0";
        } else {
            // Converted in a buffer of its own and appended: the line is
            // never grown by more than it takes.
            const size_t room = 4 * codes.size() + 4;
            if (scratch_.size() < room) scratch_.resize(room);
            const char *end = cp_.Convert(scratch_.data(), codes);
            line_.append(scratch_.data(), static_cast<size_t>(end - scratch_.data()));
        }
        // A long paragraph goes out in pieces, without a line end between them, so that line_ need
        // not hold it whole.
        if (line_.size() >= 1 << 16) FlushLine();
    }
    void Tab(Attributes) override { line_ += '\t'; }
    void LineBreak() override {
        line_ += '\n';
        line_.append(static_cast<size_t>(left_), ' ');
    }
    void EndParagraph() override {
        // A line end reaches the host as a space: no line keeps trailing
        // spaces.
        while (!line_.empty() && line_.back() == ' ') line_.pop_back();
        line_ += '\n';
        FlushLine();
    }
    void CellValue(const Cell &cell) override {
        if (!table_) return;
        // Columns without a cell are filled in: after column 0, a cell for column 3 first adds two
        // empty ones for 1 and 2. Cells must therefore come in ascending column order within a
        // row.
        while (column_ < cell.column) {
            table_->AddCell({}, CellAlign::kLeft);
            ++column_;
        }
        table_->AddCell(cp_.Decode(cell.text), AlignOf(cell.alignment));
        ++column_;
    }
    void EndRow(uint32_t) override {
        if (!table_) return;
        table_->EndRow();
        column_ = 0;
    }
    void FieldData(const FieldValue &field) override {
        // Fields are placed by the order of the calls alone; column_ plays no part in records.
        if (table_) table_->AddCell(cp_.Decode(field.text), CellAlign::kLeft);
    }
    void EndRecord(uint32_t, uint32_t) override {
        if (table_) table_->EndRow();
    }
    void EndSection(const SectionInfo &) override {
        if (table_) {
            table_->Finish();
            // With the table gone, stray cells or rows are ignored until the next table section
            // begins.
            table_.reset();
        }
        column_ = 0;
    }
    void EndDocument() override { out_.Flush(); }

private:
    void SetHeader(const SectionInfo &info) {
        std::vector<std::string> names;
        if (info.type == SectionType::kSpreadsheet) {
            for (const auto &c : info.columns) names.push_back(cp_.Decode(c.name));
        } else {
            for (const auto &f : info.fields) names.push_back(cp_.Decode(f.name));
        }
        table_->SetHeader(std::move(names));
    }
    void FlushLine() {
        out_.Write(line_);
        line_.clear();
    }

    ByteSink &out_;
    WriterOptions options_;
    const CodePage &cp_;
    std::string line_;
    std::vector<char> scratch_;
    int32_t left_ = 0;
    std::optional<TableLayout> table_;
    uint32_t column_ = 0;
};

}  // namespace

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<TextWriter>(out, options);
}

}  // namespace fw3::cli
