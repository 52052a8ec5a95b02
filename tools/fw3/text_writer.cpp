// Plain text as the document was laid out: a heading line per section,
// paragraphs wrapped, indented and aligned in the text area (65 columns
// unless --width says otherwise), tabs expanded to the paragraph's stops,
// spreadsheets and databases as tables from their stored column widths.
#include <cstring>
#include <memory>
#include <vector>

#include "paragraph_layout.h"
#include "text_table.h"
#include "writers.h"

namespace fw3::cli {
namespace {

using namespace host;

CellAlign AlignOf(uint16_t code) {
    return code == 1 ? CellAlign::kRight : code == 2 ? CellAlign::kCenter : CellAlign::kLeft;
}

class TextWriter : public DocumentSink {
public:
    TextWriter(ByteSink &out, const WriterOptions &o)
        : out_(out), cp_(*o.codePage), width_(o.width), paragraph_(out, o.width) {}

    void BeginSection(const SectionInfo &info) override {
        if (info.index > 1) out_.Write("\n");
        std::string heading = "=== [" + std::to_string(info.index) + "] ";
        if (info.hasName && !info.name.empty()) {
            cp_.Append(heading, info.name);
            heading += ' ';
        }
        heading += "(";
        heading += SectionTypeName(info.type);
        heading += ") ===";
        // Laid out as a paragraph of its own: a long name wraps too.
        paragraph_.Begin(ParagraphFormat{});
        paragraph_.Append(heading, Utf8Length(heading));
        paragraph_.End();
        if (info.type != SectionType::kText) {
            table_ = std::make_unique<TextTable>(out_, cp_, width_ < 0 ? kTextColumns : width_);
            SetColumns(info);
        }
    }
    void ExtendColumns(const SectionInfo &info) override {
        if (table_) SetColumns(info);
    }
    void BeginParagraph(const ParagraphFormat &f) override { paragraph_.Begin(f); }
    void Text(std::u16string_view codes, Attributes, RunKind kind) override {
        if (kind == RunKind::kSpecialSpace) {
            scratch_.clear();
            for (size_t i = 0; i < codes.size(); ++i) scratch_ += "\xC2\xA0";
            paragraph_.Append(scratch_, codes.size());
            return;
        }
        const size_t room = 4 * codes.size() + 4;
        if (scratch_.size() < room) scratch_.resize(room);
        const char *begin = scratch_.data();
        const char *end = cp_.Convert(scratch_.data(), codes);
        // A tab among the characters (embedded text passes them on) is a
        // tab like any other.
        for (const char *tab; (tab = static_cast<const char *>(std::memchr(begin, '\t', end - begin))) != nullptr;) {
            std::string_view part(begin, static_cast<size_t>(tab - begin));
            paragraph_.Append(part, Utf8Length(part));
            paragraph_.Tab();
            begin = tab + 1;
            codes = {};
        }
        std::string_view rest(begin, static_cast<size_t>(end - begin));
        paragraph_.Append(rest, codes.empty() ? Utf8Length(rest) : codes.size());
    }
    void Tab(Attributes) override { paragraph_.Tab(); }
    void LineBreak() override { paragraph_.LineBreak(); }
    void EndParagraph() override { paragraph_.End(); }
    void CellValue(const Cell &cell) override {
        if (table_) table_->Cell(cell.column, cell.text, AlignOf(cell.alignment));
    }
    void EndRow(uint32_t) override {
        if (table_) table_->EndRow();
    }
    void FieldData(const FieldValue &field) override {
        if (table_) table_->Cell(field.index, field.text, CellAlign::kLeft);
    }
    void EndRecord(uint32_t, uint32_t) override {
        if (table_) table_->EndRow();
    }
    void EndSection(const SectionInfo &) override {
        if (table_) {
            table_->Finish();
            table_.reset();
        }
    }
    void EndDocument() override { out_.Flush(); }

private:
    void SetColumns(const SectionInfo &info) {
        std::vector<TextColumn> columns;
        if (info.type == SectionType::kSpreadsheet) {
            for (const auto &c : info.columns) columns.push_back({cp_.Decode(c.name), c.width});
        } else {
            for (const auto &f : info.fields) columns.push_back({cp_.Decode(f.name), f.width});
        }
        table_->SetColumns(columns);
    }

    ByteSink &out_;
    const CodePage &cp_;
    int32_t width_;
    ParagraphLayout paragraph_;
    std::string scratch_;
    std::unique_ptr<TextTable> table_;
};

}  // namespace

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<TextWriter>(out, options);
}

}  // namespace fw3::cli
