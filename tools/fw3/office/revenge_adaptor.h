// The document's events as librevenge's document calls, for the
// generators of libodfgen:
//
//   TextAdaptor    the whole document as one text (RVNGTextInterface, the
//                  ODT): each section opens with its name as a heading; word
//                  text as paragraphs with their alignment, indents (twips
//                  become inches), tab stops and character attributes; a
//                  page marker line as a page break before the next
//                  paragraph; spreadsheets and databases as tables with
//                  their column widths, a database's field names as a
//                  header row.
//   RevengeSheets  a workbook's sheets (RVNGSpreadsheetInterface, the ODS),
//                  as SheetAdaptor (sheet_model.h) decides them.
#pragma once

#include <librevenge/librevenge.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw3host/codepage.h"
#include "fw3host/events.h"
#include "office/sheet_model.h"

namespace fw3::cli::office {

// librevenge reads a property's text that looks like a number as that
// number and writes it back with four decimals ("3.14159" becomes "3.1416",
// "007" becomes "7"). A text that must stay as written is marked with the
// noncharacter U+FFFF in front, which no code page decodes to; OdfPackage
// drops the mark when it writes the XML.
inline constexpr std::string_view kVerbatimMark = "\xEF\xBF\xBF";
librevenge::RVNGString Verbatim(std::string_view text);

// librevenge's character properties for the attribute bits (2 bold, 3
// italic, 4 underline).
void AddAttributes(librevenge::RVNGPropertyList &props, host::Attributes attributes);

class TextAdaptor : public host::DocumentSink {
public:
    TextAdaptor(librevenge::RVNGTextInterface &out, const host::CodePage &codePage, std::string title);

    void BeginDocument(const host::DocumentInfo &info) override;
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

    // Inches per character of a table column's width: the word text's
    // character column (144 twips).
    static constexpr double kInchesPerColumn = 0.1;
    // The text area's width: 65 character columns.
    static constexpr double kTextWidthInches = 6.5;

private:
    // A paragraph is held until it ends: a page marker line is not written
    // (it becomes a break before the next paragraph), and the spaces a line
    // end leaves at its end are dropped.
    struct Piece {
        enum Kind { kText, kTab, kLineBreak } kind = kText;
        host::Attributes attributes = 0;
        std::string utf8;
    };
    void AddText(std::string_view utf8, host::Attributes attributes);
    void WriteParagraph();
    void Heading(const std::string &utf8);
    void SetColumns(const host::SectionInfo &info);
    void OpenRow(bool header);
    void TableCell(std::string_view bytes, host::Attributes attributes, const char *align);
    void CloseRow();
    void CloseTable();

    librevenge::RVNGTextInterface &out_;
    const host::CodePage &cp_;
    std::string title_;
    host::ParagraphFormat format_;
    std::vector<Piece> pieces_;
    bool marker_ = false, breakBefore_ = false;
    // The table of a spreadsheet or database section.
    bool inTable_ = false, tableOpen_ = false, rowOpen_ = false;
    std::vector<double> widths_;  // inches
    size_t cellsInRow_ = 0;
    PendingRecord record_;
};

class RevengeSheets : public SheetTarget {
public:
    explicit RevengeSheets(librevenge::RVNGSpreadsheetInterface &out) : out_(out) {}

    void BeginSheet(const std::string &name, const SheetWidths &widths) override;
    // The columns of a sheet are declared when it opens: added columns
    // keep the default width.
    void Widen(const SheetWidths &) override {}
    void Cell(const SheetCell &cell) override;
    void EndRow() override;
    void EndSheet() override;
    void Finish() override;

    // A column of w characters, in inches: what a spreadsheet gives a
    // column of w characters of its default font (7 pixels each and 5 of
    // margin, at 96 pixels to the inch), as XLSX does.
    static double ColumnInches(uint32_t characters);

private:
    void OpenRow();
    // The numbering style that shows a number with `decimals` decimals.
    const char *Numbering(int decimals);

    librevenge::RVNGSpreadsheetInterface &out_;
    bool rowOpen_ = false;
    uint32_t defined_ = 0;  // bit d: the numbering style for d decimals is defined in this sheet
};

}  // namespace fw3::cli::office
