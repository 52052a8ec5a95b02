// What a workbook (ODS or XLSX) holds of a document: every spreadsheet and
// database section becomes a sheet named after it, and the text of all word
// sections is gathered, paragraph by paragraph, on one sheet of its own,
// named "Text" and placed last. SheetAdaptor turns the document's events
// into the calls of a SheetTarget, which each workbook format implements;
// everything both formats share (sheet names, which cells are numbers, the
// text sheet) is decided here, once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fw3host/codepage.h"
#include "fw3host/events.h"

namespace fw3::cli::office {

// The number of decimals of a cell text that is a plain decimal number a
// spreadsheet shows the same way when given that many decimals: an optional
// minus, digits without a leading zero (but "0" and "0.5"), an optional
// point followed by digits; at most 15 significant digits (a double holds
// them exactly) and 15 decimals, no negative zero. -1 for every other text, which stays
// text: "007", "1,000", "1e5", "+3", " 12", ".5", "5.", "-0".
int PlainDecimalPlaces(std::string_view text);

// Sheet names both formats accept, unique within one workbook: at most 31
// characters, none of []:*?/\ (each becomes '_'), no apostrophe at either
// end, not "History", compared without regard to case; a name already
// taken gets " (2)", " (3)", ... An empty name becomes "Section N", N the
// section's index.
class SheetNames {
public:
    SheetNames();
    std::string Take(std::string_view wanted, uint32_t sectionIndex);

private:
    bool Free(const std::string &name) const;
    std::unordered_set<std::string> taken_;  // folded to lower case
};

enum class Align : uint8_t { kDefault, kLeft, kRight, kCenter };

// The alignment of a spreadsheet cell or a field name.
Align CellAlign(host::CellAlignment align);

struct SheetCell {
    uint32_t column = 0;
    std::string_view text;  // UTF-8, never empty
    int decimals = -1;      // >= 0: a number (PlainDecimalPlaces)
    Align align = Align::kDefault;
    host::Attributes attributes = 0;
    bool wrap = false;      // the text sheet's paragraphs: wrapped, lines kept
};

// Column widths in characters of the document (0: the format's default).
using SheetWidths = std::vector<uint32_t>;

// One workbook, written sheet after sheet, row after row; within a row the
// cells come in increasing column order and empty cells do not come.
class SheetTarget {
public:
    virtual ~SheetTarget() = default;
    virtual void BeginSheet(const std::string &name, const SheetWidths &widths) = 0;
    // Columns were added to the current sheet (the widths of all of them).
    virtual void Widen(const SheetWidths &widths) = 0;
    virtual void Cell(const SheetCell &cell) = 0;
    // Ends the current row, which may have had no cell.
    virtual void EndRow() = 0;
    virtual void EndSheet() = 0;
    // The last sheet has ended: the workbook is written out.
    virtual void Finish() = 0;
};

// The fields of a database record, held until the record ends.
struct PendingRecord {
    struct Field {
        uint32_t index = 0;
        std::string text;
    };
    std::vector<Field> fields;
    void Add(const host::FieldValue &field) { fields.push_back({field.index, std::string(field.text)}); }
};

class SheetAdaptor : public host::DocumentSink {
public:
    SheetAdaptor(SheetTarget &target, const host::CodePage &codePage) : target_(target), cp_(codePage) {}

    void BeginSection(const host::SectionInfo &info) override;
    void ExtendColumns(const host::SectionInfo &info) override;
    void BeginParagraph(const host::ParagraphFormat &format) override;
    void Text(std::u16string_view codes, host::Attributes attributes, host::RunKind kind) override;
    void Tab(host::Attributes attributes) override;
    void LineBreak() override;
    void PageMarker() override;
    void EndParagraph() override;
    void CellValue(const host::Cell &cell) override;
    void EndRow(uint32_t row) override;
    void FieldData(const host::FieldValue &field) override;
    void EndRecord(uint32_t record, uint32_t position) override;
    void EndSection(const host::SectionInfo &info) override;
    void EndDocument() override;

    // The longest text a paragraph of the text sheet keeps in one cell, in
    // characters (XLSX holds at most 32767); a longer one goes on over the
    // rows below.
    static constexpr size_t kCellCharacters = 32000;

private:
    struct TextRow {
        std::string text;
        bool heading = false;
    };
    // A cell of the current row; `number`: it may be a number.
    void Put(uint32_t column, std::string_view bytes, bool number, Align align, host::Attributes attributes);
    void AddTextRow(std::string text, bool heading);
    void WriteTextSheet();

    SheetTarget &target_;
    const host::CodePage &cp_;
    SheetNames names_;
    std::string utf8_;
    PendingRecord record_;
    bool inTable_ = false, anySheet_ = false;
    // The text sheet, gathered until the end of the document.
    std::vector<TextRow> text_;
    std::string paragraph_;
    bool marker_ = false;
};

}  // namespace fw3::cli::office
