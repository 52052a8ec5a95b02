// A summary: the file (its size, format and the code page its texts are
// read in, with how it was chosen), then one line per section with its
// index, type, name and size; for a damaged document, what and where.
#include <cstdint>
#include <memory>
#include <string>

#include "writers/layout/table_layout.h"
#include "writers/writers.h"

namespace fw3::cli {
namespace {

using namespace host;

// Only 1 takes the singular, so an empty count reads "0 bytes".
std::string Count(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Counts paragraphs, rows and records as their end events arrive, and makes a table row of them
// when the section ends. Cell and text contents are not looked at.
class InfoWriter : public DocumentSink {
public:
    // The code page is dereferenced here and kept by reference, so it must not be null and must
    // outlive the writer.
    InfoWriter(ByteSink &out, const WriterOptions &o)
        : out_(out), cp_(*o.codePage), guess_(o.codePageGuess), title_(o.title) {}

    void BeginDocument(const DocumentInfo &info) override {
        std::string s = "file: " + title_ + "\nsize: " + Count(info.fileSize, "byte", "bytes") +
                        "\nformat: " + info.formatName + " (type " + std::to_string(info.typeCode) + ", version " +
                        std::to_string(info.version) + ")\nencoding: " + cp_.name() + " (" +
                        (guess_ != nullptr ? host::Describe(*guess_) : std::string("given")) + ")\n\n";
        out_.Write(s);
        table_.SetHeader({"section", "type", "name", "size"});
    }
    // The counts belong to one section; without this reset each section would add to the sizes of
    // the one before. sections_ runs on through the document.
    void BeginSection(const SectionInfo &) override { paragraphs_ = rows_ = records_ = 0; }
    void EndParagraph() override { ++paragraphs_; }
    void EndRow(uint32_t) override { ++rows_; }
    void EndRecord(uint32_t, uint32_t) override { ++records_; }
    void EndSection(const SectionInfo &info) override {
        // Counted at the end event, so the total agrees with the rows added to the table below.
        ++sections_;
        std::string size;
        switch (info.type) {
            case SectionType::kText: size = Count(paragraphs_, "paragraph", "paragraphs"); break;
            case SectionType::kSpreadsheet:
                size = Count(info.columns.size(), "column", "columns") + ", " + Count(rows_, "row", "rows");
                break;
            case SectionType::kDatabase:
                size = Count(info.fields.size(), "field", "fields") + ", " + Count(records_, "record", "records");
                break;
        }
        // One cell for each header of BeginDocument, in the same order.
        table_.AddCell(std::to_string(info.index), CellAlign::kRight);
        table_.AddCell(SectionTypeName(info.type), CellAlign::kLeft);
        table_.AddCell(info.hasName ? cp_.Decode(info.name) : std::string("-"), CellAlign::kLeft);
        table_.AddCell(size, CellAlign::kLeft);
        table_.EndRow();
    }
    // The line is held until EndDocument, because its text speaks of the sections above and so
    // must follow the table.
    void DocumentDamaged(const Damage &damage) override {
        damage_ = "damage: " + damage.what + " (at byte " + std::to_string(damage.offset) +
                  "; the sections above are what could be read before it)\n";
    }
    void EndDocument() override {
        // The table is finished before the closing lines are written, so that they come after its
        // last rows.
        table_.Finish();
        std::string line = "\n";
        line += Count(sections_, "section", "sections");
        line += '\n';
        if (!damage_.empty()) line += damage_;
        out_.Write(line);
        out_.Flush();
    }

private:
    ByteSink &out_;
    const CodePage &cp_;
    // Null when the code page was not guessed; the summary then says "given".
    const CodePageGuess *guess_;
    std::string title_;
    // Built from out_, which must stay declared above it: members are initialized in the order of
    // their declaration.
    TableLayout table_{out_, 4096, size_t(1) << 20};
    uint64_t paragraphs_ = 0, rows_ = 0, records_ = 0, sections_ = 0;
    std::string damage_;  // the line that says it, when the document is damaged
};

}  // namespace

WriterPtr MakeInfoWriter(ByteSink &out, const WriterOptions &options) {
    return std::make_unique<InfoWriter>(out, options);
}

}  // namespace fw3::cli
