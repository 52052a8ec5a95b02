// Plain text as the document was laid out: a heading line per section,
// paragraphs wrapped, indented and aligned in the text area (65 columns
// unless --width says otherwise), tabs expanded to the paragraph's stops,
// spreadsheets and databases as tables from their stored column widths.
// With --markup, attributes 2, 3 and 4 are marked as plain-text mail marks
// them: *bold*, /italic/, _underlined_, the marks next to the words.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/layout/paragraph_layout.h"
#include "writers/layout/text_table.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

using namespace host;

CellAlign AlignOf(CellAlignment a) {
    return a == CellAlignment::kRight ? CellAlign::kRight : a == CellAlignment::kCenter ? CellAlign::kCenter : CellAlign::kLeft;
}

// The marks that open the attributes of `a`, outermost first, or close
// them, innermost first.
std::string Marks(Attributes a, bool open) {
    std::string marks;
    for (const auto &[bit, mark] : {std::pair{kAttribute2, '*'}, std::pair{kAttribute3, '/'}, std::pair{kAttribute4, '_'}})
        if (a & bit) marks += mark;
    if (!open) std::reverse(marks.begin(), marks.end());
    return marks;
}

std::u16string Codes(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class TextWriter : public DocumentSink {
public:
    TextWriter(ByteSink &out, const WriterOptions &o)
        : out_(out), cp_(*o.codePage), width_(o.width), markup_(o.markup), paragraph_(out, cp_, o.width) {}

    void BeginSection(const SectionInfo &info) override {
        if (sections_++ > 0) out_.Write("\n");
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
    void BeginParagraph(const ParagraphFormat &f) override {
        paragraph_.Begin(f);
        shown_ = 0;
    }
    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override {
        attributes &= kAttribute2 | kAttribute3 | kAttribute4;
        if (kind == RunKind::kSpecialSpace) {
            if (markup_) Close(shown_ & ~attributes);
            paragraph_.AppendHardSpaces(codes.size());
            return;
        }
        size_t lead = 0;
        while (lead < codes.size() && codes[lead] == u' ') ++lead;
        // Spaces alone change no marks.
        if (!markup_ || attributes == shown_ || lead == codes.size()) {
            paragraph_.Append(codes);
            return;
        }
        Close(shown_ & ~attributes);
        paragraph_.Append(codes.substr(0, lead));
        paragraph_.Append(Codes(Marks(attributes & ~shown_, true)));
        shown_ = attributes;
        paragraph_.Append(codes.substr(lead));
    }
    void Tab(Attributes attributes) override {
        // Marks that end here end before the tab, which then reaches its stop.
        if (markup_) Close(shown_ & ~attributes);
        paragraph_.Tab();
    }
    void LineBreak() override {
        Close(shown_);
        paragraph_.LineBreak();
    }
    void EndParagraph() override {
        Close(shown_);
        paragraph_.End();
    }
    void CellValue(const Cell &cell) override {
        if (!table_) return;
        const Attributes a = markup_ ? cell.attributes & (kAttribute2 | kAttribute3 | kAttribute4) : 0;
        const size_t begin = cell.text.find_first_not_of(' '), end = cell.text.find_last_not_of(' ');
        if (a == 0 || begin == std::string_view::npos) {
            table_->Cell(cell.column, cell.text, AlignOf(cell.align()));
            return;
        }
        std::string marked(cell.text.substr(0, begin));
        marked += Marks(a, true);
        marked += cell.text.substr(begin, end + 1 - begin);
        marked += Marks(a, false);
        marked += cell.text.substr(end + 1);
        table_->Cell(cell.column, marked, AlignOf(cell.align()));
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
    // Closes the marks of `attributes` after the text so far.
    void Close(Attributes attributes) {
        if (attributes == 0) return;
        paragraph_.InsertBeforeSpaces(Codes(Marks(attributes, false)));
        shown_ &= ~attributes;
    }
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
    bool markup_;
    Attributes shown_ = 0;  // the attributes whose marks are open
    uint32_t sections_ = 0;  // sections begun
    ParagraphLayout paragraph_;
    std::unique_ptr<TextTable> table_;
};

}  // namespace

WriterPtr MakeTextWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<TextWriter>(out, options);
}

}  // namespace fw3::cli
