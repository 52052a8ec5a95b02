// Plain text as the document was laid out: a heading line per section,
// paragraphs wrapped, indented and aligned in the text area (65 columns
// unless --width says otherwise), tabs expanded to the paragraph's stops,
// spreadsheets and databases as tables from their stored column widths.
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
        : out_(out), cp_(*o.codePage), width_(o.width), paragraph_(out, cp_, o.width) {}

    void BeginSection(const SectionInfo &info) override {
        if (info.index > 1) out_.Write("\n");
        // The heading in the document's code page (the name's bytes as they
        // are), laid out as a paragraph of its own: a long name wraps too.
        std::string heading = "=== [" + std::to_string(info.index) + "] ";
        if (info.hasName && !info.name.empty()) heading += info.name + " ";
        heading += "(";
        heading += SectionTypeName(info.type);
        heading += ") ===";
        std::u16string codes;
        for (char c : heading) codes += static_cast<char16_t>(static_cast<unsigned char>(c));
        paragraph_.Begin(ParagraphFormat{});
        paragraph_.Append(codes);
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
            paragraph_.AppendHardSpaces(codes.size());
        } else {
            paragraph_.Append(codes);
        }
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
        paragraph_.Flush();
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
    std::unique_ptr<TextTable> table_;
};

}  // namespace

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<TextWriter>(out, options);
}

}  // namespace fw3::cli
