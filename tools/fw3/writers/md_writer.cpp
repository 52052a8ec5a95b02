// Markdown (CommonMark with GitHub's pipe tables), for readers and for the
// tools that take text in: a heading per section, a paragraph per
// paragraph (a line break inside one as a hard break), bold and italic as
// **...** and *...*, spreadsheets and databases as pipe tables under a
// header row of the column letters or field names. Underlining has no
// Markdown form and is left out; layout (indents, alignment, tab stops) too:
// a tab stays a tab character.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/md_inline.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

using namespace host;

// A paragraph longer than this is written as several, split between runs.
constexpr size_t kLongestParagraph = size_t(1) << 16;

const char *Delimiter(CellAlignment align) {
    return align == CellAlignment::kRight ? " ---: |" : align == CellAlignment::kCenter ? " :---: |" : " --- |";
}

class MarkdownWriter : public DocumentSink {
public:
    MarkdownWriter(ByteSink &out, const WriterOptions &o) : out_(out), cp_(*o.codePage) {}

    void BeginSection(const SectionInfo &info) override {
        std::string name;
        if (info.hasName && !info.name.empty()) cp_.Append(name, info.name);
        if (name.find_first_not_of(" \t") == std::string::npos) name = "Section " + std::to_string(info.index);
        std::string heading;
        AppendMarkdownInline(heading, {{name, 0}}, false);
        std::string s = "# ";
        for (char c : heading) {
            // A # ends a heading's text where it follows a space.
            if (c == '#') s += '\\';
            s += c;
        }
        s += '\n';
        Block(s);
        columns_ = 0;
        if (info.type != SectionType::kText) Header(info);
    }
    void ExtendColumns(const SectionInfo &info) override {
        // A pipe table has the columns of its header row: a wider one
        // follows with the new header.
        Header(info);
    }
    void BeginParagraph(const ParagraphFormat &) override {
        runs_.clear();
        bytes_ = 0;
        lines_ = 0;
    }
    void Text(std::u16string_view codes, Attributes attributes, RunKind kind) override {
        MarkdownRun &run = Run(attributes);
        if (kind == RunKind::kSpecialSpace) {
            for (size_t i = 0; i < codes.size(); ++i) run.text += "\xC2\xA0";
        } else {
            cp_.Append(run.text, codes);
        }
        bytes_ += codes.size();
        if (bytes_ >= kLongestParagraph) {
            EndParagraph();
            BeginParagraph({});
        }
    }
    void Tab(Attributes attributes) override { Run(attributes).text += '\t'; }
    void LineBreak() override { Line(); }
    void EndParagraph() override {
        Line();
        if (lines_ > 0) out_.Write("\n");
    }
    void CellValue(const Cell &cell) override {
        if (columns_ == 0) return;
        while (cells_ < cell.column) AddCell({}, 0);
        AddCell(cell.text, cell.attributes);
    }
    void EndRow(uint32_t) override { EndLine(); }
    void FieldData(const FieldValue &field) override {
        if (columns_ == 0) return;
        while (cells_ < field.index) AddCell({}, 0);
        AddCell(field.text, 0);
    }
    void EndRecord(uint32_t, uint32_t) override { EndLine(); }
    void EndDocument() override { out_.Flush(); }

private:
    MarkdownRun &Run(Attributes attributes) {
        attributes &= kAttribute2 | kAttribute3;
        if (runs_.empty() || runs_.back().attributes != attributes) runs_.push_back({std::string(), attributes});
        return runs_.back();
    }
    // Writes a block, a blank line after the one before.
    void Block(const std::string &s) {
        if (blocks_++ > 0) out_.Write("\n");
        out_.Write(s);
    }
    // One line of the paragraph; lines after the first follow a hard break.
    void Line() {
        line_.clear();
        AppendMarkdownInline(line_, runs_, true);
        runs_.clear();
        if (line_.empty()) return;
        if (lines_++ > 0) {
            out_.Write("\\\n");
            out_.Write(line_);
        } else {
            Block(line_);
        }
    }
    void Header(const SectionInfo &info) {
        std::string s = "|", rule = "|";
        columns_ = info.type == SectionType::kSpreadsheet ? info.columns.size() : info.fields.size();
        for (size_t i = 0; i < columns_; ++i) {
            const bool sheet = info.type == SectionType::kSpreadsheet;
            s += ' ';
            std::string name;
            cp_.Append(name, sheet ? info.columns[i].name : info.fields[i].name);
            AppendMarkdownInline(s, {{name, 0}}, false);
            s += " |";
            rule += Delimiter(sheet ? CellAlignment::kLeft : info.fields[i].align());
        }
        if (columns_ == 0) return;
        Block(s + "\n" + rule + "\n");
        row_.assign(1, '|');  // (not = "|": GCC 12 warns wrongly at -O3)
        cells_ = 0;
    }
    void AddCell(std::string_view bytes, Attributes attributes) {
        cell_.clear();
        cp_.Append(cell_, bytes);
        row_ += ' ';
        AppendMarkdownCell(row_, scratch_, cell_, attributes);
        row_ += " |";
        ++cells_;
    }
    void EndLine() {
        if (columns_ == 0) return;
        while (cells_ < columns_) AddCell({}, 0);
        row_ += '\n';
        out_.Write(row_);
        row_.assign(1, '|');  // (not = "|": GCC 12 warns wrongly at -O3)
        cells_ = 0;
    }

    ByteSink &out_;
    const CodePage &cp_;
    std::vector<MarkdownRun> runs_;
    size_t bytes_ = 0, lines_ = 0, blocks_ = 0;
    std::string line_, row_, cell_, scratch_;
    size_t columns_ = 0, cells_ = 0;
};

}  // namespace

WriterPtr MakeMarkdownWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<MarkdownWriter>(out, options);
}

}  // namespace fw3::cli
