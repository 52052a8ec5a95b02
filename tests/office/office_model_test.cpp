// The workbook model of the office formats: which cell texts become
// numbers, which names the sheets get, and what SheetAdaptor makes of a
// document's events (the calls on a recording SheetTarget).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events.h"
#include "office/sheet_model.h"

namespace fw3::cli::office {
namespace {

using namespace host;
using test::TextCell;

// PlainDecimalPlaces gives the digits after the point for a text that may become a number, and -1
// for one that must stay text. The limit the cases draw is 15 digits, with a lone zero before the
// point not counted: "12345678901234.5" has 15 and passes with 1, "1.234567890123456" has 16 and
// fails. Trailing zeros count as decimals, so "10.0" gives 1 and "-12.50" gives 2, and
// "100000000000000.0" fails although its value is a whole number.
TEST(PlainDecimal, OnlyTextsShownTheSameWayAreNumbers) {
    const struct {
        const char *text;
        int decimals;
    } cases[] = {
        {"0", 0}, {"7", 0}, {"-7", 0}, {"1234567", 0}, {"0.5", 1}, {"-12.50", 2}, {"3.14159", 5},
        {"0.000001234", 9}, {"123456789012345", 0}, {"12345678901234.5", 1}, {"0.000000000000001", 15},
        {"100", 0}, {"10.0", 1},
        // Text: leading zeros, signs, exponents, separators, spaces, bare points.
        {"007", -1}, {"00", -1}, {"00.5", -1}, {"-0", -1}, {"-0.0", -1}, {"-00", -1}, {"+3", -1}, {"1e5", -1},
        {"1E5", -1}, {"1,000", -1}, {"1.000,5", -1}, {" 12", -1}, {"12 ", -1}, {".5", -1}, {"5.", -1},
        {"-", -1}, {"", -1}, {"-.5", -1}, {"1.2.3", -1}, {"12%", -1}, {"$4", -1}, {"0x1F", -1},
        {"=1+1", -1}, {"1/2", -1}, {"\xC2\xBD", -1},
        // More than a double holds exactly.
        {"1234567890123456", -1}, {"1.234567890123456", -1}, {"0.0000000000000001", -1},
        {"100000000000000.0", -1},
    };
    // The text is printed in quotes so that a failure on " 12", "12 " or the empty text can be
    // told apart.
    for (const auto &c : cases) EXPECT_EQ(PlainDecimalPlaces(c.text), c.decimals) << '"' << c.text << '"';
}

// One SheetNames serves the whole table, so each row depends on the names taken above it and the
// order matters. "History" gets "(2)" though no earlier row took it, so that name is held back
// from the start. The last but one row asks for "Section 6", which the empty name of index 6
// already took. Names end at 31 characters with the suffix included: "A sheet name longer than th"
// is 27, and " (2)" fills the other 4.
TEST(SheetNames, ValidAndUniqueWithoutRegardToCase) {
    SheetNames names;
    const struct {
        const char *wanted;
        // Shows in the result just where the wanted name is empty, as 6 does in "Section 6". The
        // numbers in brackets count clashes instead: index 11 gets "(2)".
        uint32_t index;
        const char *name;
    } cases[] = {
        {"Budget 1991", 1, "Budget 1991"},
        {"budget 1991", 2, "budget 1991 (2)"},
        {"BUDGET 1991", 3, "BUDGET 1991 (3)"},
        {"Q1/Q2 [draft]: *?\\", 4, "Q1_Q2 _draft__ ___"},
        {"'quoted'", 5, "_quoted_"},
        {"", 6, "Section 6"},
        {"History", 7, "History (2)"},
        {"A sheet name longer than thirty-one characters", 8, "A sheet name longer than thirty"},
        {"A sheet name longer than thirty-one characters", 9, "A sheet name longer than th (2)"},
        // Letters of the code pages compare without case too; a character
        // counts once, whatever its bytes.
        {"\xC3\x84rger", 10, "\xC3\x84rger"},
        {"\xC3\xA4rger", 11, "\xC3\xA4rger (2)"},
        {"\xCE\xA3 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         12,
         "\xCE\xA3 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"Section 6", 13, "Section 6 (2)"},
        {"Text", 14, "Text"},
    };
    // Take both answers and records the name, so calling it twice for one row would give that row
    // a suffix.
    for (const auto &c : cases) EXPECT_EQ(names.Take(c.wanted, c.index), c.name) << c.wanted;
}

// The calls a workbook format receives, one line each.
class Recorder : public SheetTarget {
public:
    // Widths are listed between the brackets, so three columns read "sheet Costs [ 10 11 12 ]" and
    // a sheet without widths would read "[ ]".
    void BeginSheet(const std::string &name, const SheetWidths &widths) override {
        std::string line = "sheet " + name + " [";
        for (uint32_t w : widths) line += " " + std::to_string(w);
        calls.push_back(line + " ]");
    }
    // Records how many columns there are now, not their widths; a wrong width passed here would
    // not show.
    void Widen(const SheetWidths &widths) override { calls.push_back("widen " + std::to_string(widths.size())); }
    // Writes each property after the text just where it differs from the default, so a plain text
    // cell is "cell 0 'Ann'". A missing word in an expected line therefore checks that the
    // property was left alone.
    void Cell(const SheetCell &c) override {
        std::string line = "cell " + std::to_string(c.column) + " '" + std::string(c.text) + "'";
        // Zero decimals is still a number ("number 0"); a negative count means text.
        if (c.decimals >= 0) line += " number " + std::to_string(c.decimals);
        if (c.align != Align::kDefault) line += " align " + std::to_string(int(c.align));
        if (c.attributes != 0) line += " attributes " + std::to_string(c.attributes);
        if (c.wrap) line += " wrap";
        calls.push_back(line);
    }
    void EndRow() override { calls.push_back("row"); }
    void EndSheet() override { calls.push_back("end"); }
    void Finish() override { calls.push_back("finish"); }
    // Tests compare the whole list, so an extra, missing or misplaced call fails them.
    std::vector<std::string> calls;
};

// Fills both columns and fields, so one helper serves spreadsheets and databases. Column widths
// count from 10 and field widths from 20, which lets the recorded sheet line tell which of the two
// lists the adaptor used. The third field is "field3", 22 wide, with alignment 2.
SectionInfo Table(uint32_t index, SectionType type, std::string name, size_t columns) {
    SectionInfo info = test::Section(index, type, std::move(name));
    for (size_t i = 0; i < columns; ++i) {
        info.columns.push_back({std::string(1, char('A' + i)), uint32_t(10 + i)});
        info.fields.push_back({"field" + std::to_string(i + 1), uint32_t(20 + i), uint16_t(i % 3)});
    }
    return info;
}

class Adaptor : public testing::Test {
protected:
    // Turns a list of runs into the events of one paragraph. A run that is exactly a tab or a line
    // feed becomes its own event; one with a tab among other characters would go through as text.
    // For a marker paragraph the PageMarker event comes before the runs, which are then sent as
    // kMarker.
    void Paragraph(std::initializer_list<std::u16string_view> runs, bool marker = false) {
        adaptor.BeginParagraph({});
        if (marker) adaptor.PageMarker();
        for (std::u16string_view run : runs) {
            if (run == u"\t") adaptor.Tab(0);
            else if (run == u"\n") adaptor.LineBreak();
            else adaptor.Text(run, 0, marker ? RunKind::kMarker : RunKind::kText);
        }
        adaptor.EndParagraph();
    }
    // The adaptor is built from cp and target, so both must stay declared before it: members are
    // constructed in the order of declaration and destroyed in reverse.
    CodePage cp{"437"};
    Recorder target;
    SheetAdaptor adaptor{target, cp};
};

// Stored alignments 0, 1 and 2 arrive as 1, 2 and 3, because the target keeps a separate default
// value. "007" stays text while "12.50" is marked as a number with 2 decimals, its text unchanged.
TEST_F(Adaptor, SpreadsheetCellsKeepTheirLookAndNumbersAreMarked) {
    SectionInfo info = Table(1, SectionType::kSpreadsheet, "Costs", 3);
    adaptor.BeginSection(info);
    adaptor.CellValue(TextCell(0, "Design", 0, kAttribute2));
    // This cell and the blank one below leave no call behind, so the first row holds just
    // "Design".
    Cell none;
    none.column = 1;
    adaptor.CellValue(none);  // no cell block
    Cell blank = none;
    blank.kind = CellKind::kBlank;
    adaptor.CellValue(blank);
    adaptor.EndRow(0);
    adaptor.CellValue(TextCell(0, "007", 1));
    adaptor.CellValue(TextCell(1, "12.50", 2, kAttribute3 | kAttribute4));
    adaptor.CellValue(TextCell(2, "\x82t\x82", 0));  // code page 437: "été"
    adaptor.EndRow(1);
    info.columns.push_back({"D", 13});
    // The adaptor gets the full section again with the new column added to it, which is why the
    // target is told 4 columns and not 1.
    adaptor.ExtendColumns(info);
    adaptor.EndSection(info);
    adaptor.EndDocument();
    EXPECT_EQ(target.calls, (std::vector<std::string>{
                                "sheet Costs [ 10 11 12 ]", "cell 0 'Design' align 1 attributes 1", "row",
                                "cell 0 '007' align 2", "cell 1 '12.50' number 2 align 3 attributes 6",
                                "cell 2 '\xC3\xA9t\xC3\xA9' align 1", "row", "widen 4", "end", "finish"}));
}

TEST_F(Adaptor, DatabaseFieldNamesAreATextHeaderRow) {
    SectionInfo info = Table(2, SectionType::kDatabase, "Contacts", 3);
    // A field name that would pass as a number: its header cell must come out without "number",
    // unlike the value "1988" in the record.
    info.fields[1].name = "1991";
    adaptor.BeginSection(info);
    FieldValue f;
    f.hasText = f.hasBlock = true;
    f.index = 0;
    f.text = "R. Jones";
    adaptor.FieldData(f);
    f.index = 1;
    // Column 1 is skipped, not closed up: the next field still lands in column 2.
    f.hasText = false;  // no text: nothing to write
    f.text = {};
    adaptor.FieldData(f);
    f.index = 2;
    f.hasText = true;
    f.text = "1988";
    adaptor.FieldData(f);
    adaptor.EndRecord(0, 0);
    adaptor.EndSection(info);
    adaptor.EndDocument();
    EXPECT_EQ(target.calls, (std::vector<std::string>{
                                "sheet Contacts [ 20 21 22 ]", "cell 0 'field1' align 1", "cell 1 '1991' align 2",
                                "cell 2 'field3' align 3", "row", "cell 0 'R. Jones'", "cell 2 '1988' number 0",
                                "row", "end", "finish"}));
}

// Each record's fields make its row; a record that damage cut short (its
// fields without their EndRecord) is left out.
TEST_F(Adaptor, ARecordIsWrittenWhenItEnds) {
    SectionInfo info = Table(2, SectionType::kDatabase, "People", 2);
    adaptor.BeginSection(info);
    // The fields of "Cut" arrive just before EndSection, so the adaptor has to hold a record's
    // cells back until EndRecord and drop what is pending when the section ends.
    test::RecordsTheLastCutShort(adaptor, "x");
    adaptor.EndSection(info);
    adaptor.EndDocument();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"sheet People [ 20 21 ]", "cell 0 'field1' align 1",
                                                      "cell 1 'field2' align 2", "row", "cell 0 'Ann'", "cell 1 'x'",
                                                      "row", "cell 0 'Bob'", "cell 1 'x'", "row", "end", "finish"}));
}

// The text of sections 1 and 3 lands on one sheet after the table, although section 1 came first.
// By then the table has taken the name "Text", so the gathered sheet becomes "Text (2)". Section 1
// gives its name as a heading row and the unnamed section 3 gives none.
TEST_F(Adaptor, WordSectionsAreGatheredOnTheLastSheet) {
    SectionInfo text;
    text.index = 1;
    text.hasName = true;
    text.name = "Text";
    adaptor.BeginSection(text);
    // Spaces at the end of the paragraph go ("Owner"), but the one before the line break stays
    // ("suppliers ").
    Paragraph({u"Risks:", u"\t", u"suppliers ", u"\n", u"Owner   "});
    // The marker paragraph leaves nothing, while the empty one after it leaves a row without
    // cells.
    Paragraph({u"---- 2 ----"}, /*marker=*/true);
    Paragraph({});
    adaptor.BeginParagraph({});
    // Each special space becomes a no-break space (C2 A0 in UTF-8). The attribute on "1991" below
    // is not carried into the cell.
    adaptor.Text(u"  ", 0, RunKind::kSpecialSpace);
    adaptor.Text(u"1991", kAttribute2, RunKind::kText);
    adaptor.EndParagraph();
    adaptor.EndSection(text);
    SectionInfo table = Table(2, SectionType::kSpreadsheet, "Text", 1);
    adaptor.BeginSection(table);
    adaptor.EndSection(table);
    SectionInfo unnamed;
    unnamed.index = 3;
    adaptor.BeginSection(unnamed);
    Paragraph({u"after"});
    adaptor.EndSection(unnamed);
    adaptor.EndDocument();
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{"sheet Text [ 10 ]", "end", "sheet Text (2) [ 80 ]", "cell 0 'Text' attributes 1",
                                        "row", "cell 0 'Risks:\tsuppliers \nOwner' wrap", "row", "row",
                                        "cell 0 '\xC2\xA0\xC2\xA0" "1991' wrap", "row", "cell 0 'after' wrap", "row",
                                        "end", "finish"}));
}

// With neither a name nor a paragraph to write, the text sheet is still begun and ended, without
// rows.
TEST_F(Adaptor, ADocumentOfEmptyWordSectionsHasAnEmptyTextSheet) {
    SectionInfo text;
    text.index = 1;
    adaptor.BeginSection(text);
    adaptor.EndSection(text);
    adaptor.EndDocument();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"sheet Text [ 80 ]", "end", "finish"}));
}

TEST_F(Adaptor, AParagraphLongerThanACellGoesOnOverTheRowsBelow) {
    SectionInfo text;
    text.index = 1;
    adaptor.BeginSection(text);
    // Two-byte characters: the cell's limit counts characters, not bytes.
    const size_t total = SheetAdaptor::kCellCharacters * 2 + 5;
    // Runs carry code page values, and 0x82 is "é" in code page 437, two bytes in UTF-8.
    std::u16string run(total, u'\x82');
    adaptor.BeginParagraph({});
    adaptor.Text(run, 0, RunKind::kText);
    adaptor.EndParagraph();
    adaptor.EndSection(text);
    adaptor.EndDocument();
    std::vector<size_t> lengths;
    // Takes the frame "cell 0 '' wrap" (14 bytes) off each recorded cell and halves the rest, as
    // each character is two bytes. A cell recorded without "wrap" would give a wrong length.
    for (const std::string &call : target.calls)
        if (call.rfind("cell 0 '", 0) == 0) lengths.push_back((call.size() - std::string("cell 0 '' wrap").size()) / 2);
    EXPECT_EQ(lengths, (std::vector<size_t>{SheetAdaptor::kCellCharacters, SheetAdaptor::kCellCharacters, 5}));
}

}  // namespace
}  // namespace fw3::cli::office
