// The librevenge adaptor: the calls TextAdaptor and RevengeSheets make,
// as librevenge's own raw generators print them (one call a line, the
// properties sorted by name).
#include <gtest/gtest.h>
#include <librevenge-generators/librevenge-generators.h>

#include <string>

#include "events.h"
#include "office/revenge_adaptor.h"

namespace fw3::cli::office {
namespace {

using namespace host;
using test::Section;
using test::TextCell;

// Compares the calls the adaptors make on librevenge's raw generators with the exact text those
// generators print. Document events go in through a lambda that the fixture runs on a new
// TextAdaptor, between the start and the end of a document, and the captured standard output comes
// back as one string. Two tests compare that string, or its tail, call by call, and a third counts
// calls in it. The spreadsheet test stands apart from the fixture and drives RevengeSheets itself,
// since there the caller has to start the document.
class Text : public testing::Test {
protected:
    // Runs `events` on a TextAdaptor over the raw generator; returns what
    // it printed.
    template <class Events>
    std::string Raw(Events events) {
        // With false the generator prints the calls themselves; true would give a score of their
        // nesting instead.
        librevenge::RVNGRawTextGenerator raw(false);
        TextAdaptor adaptor(raw, cp, "007");
        // Capture starts before BeginDocument because the metadata and page calls are part of what
        // is compared. GetCapturedStdout also ends the capture, so each Raw call must reach it
        // before the next one begins.
        testing::internal::CaptureStdout();
        adaptor.BeginDocument({});
        // The events must open and close their own sections; only the document around them is
        // supplied here.
        events(adaptor);
        adaptor.EndDocument();
        return testing::internal::GetCapturedStdout();
    }
    // Kept in the fixture so that it outlives every adaptor Raw builds. It decides how bytes above
    // ASCII come out: 0x82 is é in code page 437, printed as the UTF-8 bytes C3 A9.
    CodePage cp{"437"};
};

TEST_F(Text, ParagraphsKeepTheirFormatAttributesAndSpaces) {
    std::string raw = Raw([](TextAdaptor &a) {
        a.BeginSection(Section(1, SectionType::kText, "Memo"));
        ParagraphFormat f;
        // Alignment 3 comes out as center, and 4, used further down, as justify.
        f.alignment = 3;
        // Measures are in 1440ths of an inch: 720 gives 0.5in, 1440 gives 1in and the first line's
        // -360 gives -0.25in.
        f.left = 720;
        f.right = 1440;
        f.firstLine = -360;
        // Tab stops are given from the same origin as the left margin but printed relative to it:
        // 1440 - 720 is 0.5in and 2880 - 720 is 1.5in.
        f.tabStops = {{1440}, {2880}};
        a.BeginParagraph(f);
        // A plain space survives only after a character that is not a space. The two leading ones
        // therefore become insertSpace calls, while of the two in the middle the first stays in
        // "Two " and the second becomes a call.
        a.Text(u"  Two  spaces", 0, RunKind::kText);
        a.Tab(0);
        a.Text(u"bold", kAttribute2, RunKind::kText);
        // The leading space stays inside the text because the run before ended in "d": the space
        // rule looks across runs, even when the attributes change. The markup characters pass
        // through unescaped.
        a.Text(u" <&>", kAttribute2 | kAttribute3 | kAttribute4, RunKind::kText);
        // A special space becomes a no-break space, bytes C2 A0, and so is not folded with its
        // neighbours.
        a.Text(u" ", 0, RunKind::kSpecialSpace);
        a.Text(u"  ", 0, RunKind::kText);  // the spaces a line end leaves
        a.EndParagraph();
        // A page marker line: a break before the next paragraph.
        a.BeginParagraph({});
        // The marker's paragraph and its text print nothing. What remains is the break-before
        // property on the next paragraph, beside that paragraph's own justify.
        a.PageMarker();
        a.Text(u"---- 2 ----", kAttribute2, RunKind::kMarker);
        a.EndParagraph();
        ParagraphFormat plain;
        plain.alignment = 4;
        a.BeginParagraph(plain);
        a.Text(u"After", 0, RunKind::kText);
        a.LineBreak();
        // A line break counts as the start of a line, so this space needs an insertSpace call as a
        // leading one does.
        a.Text(u" line\x82", 0, RunKind::kText);
        a.EndParagraph();
        // An empty paragraph is still opened and closed, so blank lines of the document are kept.
        a.BeginParagraph({});
        a.EndParagraph();
        a.EndSection(Section(1, SectionType::kText, "Memo"));
    });
    // The title is marked to stay as written (it looks like a number).
    EXPECT_EQ(raw,
              "setDocumentMetaData(dc:title: " + std::string(kVerbatimMark) + "007)\n"
              "startDocument()\n"
              "  openPageSpan(fo:margin-bottom: 1.0000in, fo:margin-left: 1.0000in, fo:margin-right: 1.0000in, "
              "fo:margin-top: 1.0000in, fo:page-height: 11.0000in, fo:page-width: 8.5000in)\n"
              "    openParagraph(text:outline-level: 1)\n"
              "      openSpan(fo:font-size: 14.0000pt, fo:font-weight: bold)\n"
              "        insertText(text: Memo)\n"
              "      closeSpan()\n"
              "    closeParagraph()\n"
              "    openParagraph(fo:margin-left: 0.5000in, fo:margin-right: 1.0000in, fo:text-align: center, "
              "fo:text-indent: -0.2500in, style:tab-stops: ((style:position: 0.5000in, style:type: left), "
              "(style:position: 1.5000in, style:type: left)))\n"
              "      insertSpace()\n"
              "      insertSpace()\n"
              "      insertText(text: Two )\n"
              "      insertSpace()\n"
              "      insertText(text: spaces)\n"
              "      insertTab()\n"
              "      openSpan(fo:font-weight: bold)\n"
              "        insertText(text: bold)\n"
              "      closeSpan()\n"
              "      openSpan(fo:font-style: italic, fo:font-weight: bold, style:text-underline-color: font-color, "
              "style:text-underline-style: solid, style:text-underline-type: single, style:text-underline-width: "
              "auto)\n"
              "        insertText(text:  <&>)\n"
              "      closeSpan()\n"
              "      insertText(text: \xC2\xA0)\n"
              "    closeParagraph()\n"
              "    openParagraph(fo:break-before: page, fo:text-align: justify)\n"
              "      insertText(text: After)\n"
              "      insertLineBreak()\n"
              "      insertSpace()\n"
              "      insertText(text: line\xC3\xA9)\n"
              "    closeParagraph()\n"
              "    openParagraph()\n"
              "    closeParagraph()\n"
              "  closePageSpan()\n"
              "endDocument()\n");
}

TEST_F(Text, TablesHaveTheirWidthsAndEveryCellOfARow) {
    std::string raw = Raw([](TextAdaptor &a) {
        SectionInfo sheet = Section(2, SectionType::kSpreadsheet, "");
        // Ten characters make an inch, and widths shrink in proportion when the sum passes 6.5in:
        // 30/80 of 6.5 is 2.4375in and 50/80 is 4.0625in.
        sheet.columns = {{"A", 30}, {"B", 50}};  // 8 inches: narrowed to the 6.5 of the text
        a.BeginSection(sheet);
        // The third argument is the alignment: 0 prints as left, 1 as right and 2 as center.
        a.CellValue(TextCell(0, "Phase", 0, kAttribute2));
        a.CellValue(TextCell(1, "4", 1));
        a.EndRow(0);
        // Column 0 gets no value in this row, yet an empty cell is printed for it, so that the row
        // has a cell for each column.
        a.CellValue(TextCell(1, "x", 2));
        a.EndRow(1);
        sheet.columns.push_back({"C", 5});
        // New columns end the open table and start another with all three, the widths worked out
        // afresh over 85 characters: 2.2941in, 3.8235in and 0.3824in. Rows already written keep
        // their two cells.
        a.ExtendColumns(sheet);
        // A row without values still prints, here as three empty cells.
        a.EndRow(2);
        a.EndSection(sheet);
        SectionInfo db = Section(3, SectionType::kDatabase, "");
        // The ten and five characters make 1in and 0.5in, which fit the page and are not narrowed.
        // The field names form a header row, and the last number aligns the name: 2 centers
        // "Role".
        db.fields = {{"Name", 10, 0}, {"Role", 5, 2}};
        a.BeginSection(db);
        FieldValue f;
        // Only the second field is given, so the record's first cell stays empty. The value's
        // paragraph has no alignment, unlike the header's.
        f.index = 1;
        f.hasText = f.hasBlock = true;
        f.text = "Lead";
        a.FieldData(f);
        a.EndRecord(0, 0);
        a.EndSection(db);
    });
    // Drops all that comes before the first table. If no table was printed, substr throws and the
    // test fails here.
    const std::string page = raw.substr(raw.find("    openTable"));
    EXPECT_EQ(page,
              "    openTable(librevenge:table-columns: ((style:column-width: 2.4375in), (style:column-width: "
              "4.0625in)), table:align: left)\n"
              "      openTableRow()\n"
              "        openTableCell(librevenge:column: 0)\n"
              "          openParagraph(fo:text-align: left)\n"
              "            openSpan(fo:font-weight: bold)\n"
              "              insertText(text: Phase)\n"
              "            closeSpan()\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 1)\n"
              "          openParagraph(fo:text-align: right)\n"
              "            insertText(text: 4)\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "      closeTableRow()\n"
              "      openTableRow()\n"
              "        openTableCell(librevenge:column: 0)\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 1)\n"
              "          openParagraph(fo:text-align: center)\n"
              "            insertText(text: x)\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "      closeTableRow()\n"
              "    closeTable()\n"
              "    openTable(librevenge:table-columns: ((style:column-width: 2.2941in), (style:column-width: "
              "3.8235in), (style:column-width: 0.3824in)), table:align: left)\n"
              "      openTableRow()\n"
              "        openTableCell(librevenge:column: 0)\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 1)\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 2)\n"
              "        closeTableCell()\n"
              "      closeTableRow()\n"
              "    closeTable()\n"
              "    openTable(librevenge:table-columns: ((style:column-width: 1.0000in), (style:column-width: "
              "0.5000in)), table:align: left)\n"
              "      openTableRow(librevenge:is-header-row: true)\n"
              "        openTableCell(librevenge:column: 0)\n"
              "          openParagraph(fo:text-align: left)\n"
              "            insertText(text: Name)\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 1)\n"
              "          openParagraph(fo:text-align: center)\n"
              "            insertText(text: Role)\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "      closeTableRow()\n"
              "      openTableRow()\n"
              "        openTableCell(librevenge:column: 0)\n"
              "        closeTableCell()\n"
              "        openTableCell(librevenge:column: 1)\n"
              "          openParagraph()\n"
              "            insertText(text: Lead)\n"
              "          closeParagraph()\n"
              "        closeTableCell()\n"
              "      closeTableRow()\n"
              "    closeTable()\n"
              "  closePageSpan()\n"
              "endDocument()\n");
}

// Each record's fields make its row; a record that damage cut short (its
// fields without their EndRecord) is left out.
TEST_F(Text, ARecordIsWrittenWhenItEnds) {
    const std::string raw = Raw([](TextAdaptor &a) {
        SectionInfo db = Section(1, SectionType::kDatabase, "");
        db.fields = {{"Name", 10, 0}, {"Role", 5, 0}};
        a.BeginSection(db);
        test::RecordsTheLastCutShort(a, "Lead");
        a.EndSection(db);
    });
    // Counts matches that do not overlap. The text must not be empty, or the search position would
    // never move on.
    auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = 0; (at = raw.find(text, at)) != std::string::npos; at += text.size()) ++n;
        return n;
    };
    EXPECT_EQ(count("insertText(text: Ann)"), 1u) << raw;
    EXPECT_EQ(count("insertText(text: Bob)"), 1u) << raw;
    // The closing bracket in the search text makes it match whole values only. Two is the count
    // for the finished rows; a third would come from the record cut short.
    EXPECT_EQ(count("insertText(text: Lead)"), 2u) << raw;
    EXPECT_EQ(count("insertText(text: Cut)"), 0u) << raw;
    // A record left out must not leave its row open. The search text stops at the bracket so that
    // the header row, which has a property, is counted too.
    EXPECT_EQ(count("openTableRow("), count("closeTableRow()")) << raw;
}

TEST(Sheets, NumbersAreExactAndEachSheetDefinesItsNumberStyles) {
    librevenge::RVNGRawSpreadsheetGenerator raw(false);
    RevengeSheets sheets(raw);
    testing::internal::CaptureStdout();
    // RevengeSheets does not start the document, so the test does; Finish prints the matching
    // endDocument.
    raw.startDocument({});
    // A width of 9 prints as 0.7083in, while 0 leaves the column's properties empty but keeps its
    // place in the list.
    sheets.BeginSheet("007", {9, 0});
    SheetCell number;
    // Nothing is printed for the skipped column 0: a sheet cell carries its column number, so gaps
    // need no empty cells as they do in text tables.
    number.column = 1;
    number.text = "3.14159";
    // Five decimals call for the style N5, which is defined inside the row just before the cell
    // that names it. The value itself goes out as the marked string, digit for digit, not through
    // a floating-point number.
    number.decimals = 5;
    number.align = Align::kRight;
    number.attributes = kAttribute2;
    sheets.Cell(number);
    SheetCell text;
    text.column = 2;
    // The second space becomes an insertSpace call and the newline splits the cell into two
    // paragraphs.
    text.text = "a  b\nc";
    text.wrap = true;
    sheets.Cell(text);
    sheets.EndRow();
    // Ending a row that has no cells prints an empty row, which keeps the rows below at their
    // positions.
    sheets.EndRow();
    sheets.EndSheet();
    // Without widths the sheet has no columns property at all.
    sheets.BeginSheet("Two", {});
    number.column = 0;
    number.text = "1.50";
    number.decimals = 2;
    // The cell is reused from the first sheet, so its alignment and attributes are cleared; the
    // expected cell then has neither property.
    number.align = Align::kDefault;
    number.attributes = 0;
    sheets.Cell(number);
    // A second number with two decimals names N2 again without a new definition.
    number.text = "2.75";
    sheets.Cell(number);
    // The row is still open here; EndSheet closes it before the sheet.
    sheets.EndSheet();
    sheets.Finish();
    // A std::string, so that it can be joined with the literals on either side of it.
    const std::string mark(kVerbatimMark);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "startDocument()\n"
              "  openSheet(librevenge:columns: ((style:column-width: 0.7083in), ()), librevenge:sheet-name: " + mark +
                  "007)\n"
              "    openSheetRow()\n"
              "      defineSheetNumberingStyle(librevenge:name: N5, librevenge:value-type: number, "
              "number:decimal-places: 5, number:min-integer-digits: 1)\n"
              "      openSheetCell(fo:font-weight: bold, fo:text-align: right, librevenge:column: 1, "
              "librevenge:numbering-name: N5, librevenge:value: " + mark + "3.14159, librevenge:value-type: float)\n"
              "      closeSheetCell()\n"
              "      openSheetCell(fo:wrap-option: wrap, librevenge:column: 2, librevenge:value-type: string)\n"
              "        openParagraph()\n"
              "          insertText(text: a )\n"
              "          insertSpace()\n"
              "          insertText(text: b)\n"
              "        closeParagraph()\n"
              "        openParagraph()\n"
              "          insertText(text: c)\n"
              "        closeParagraph()\n"
              "      closeSheetCell()\n"
              "    closeSheetRow()\n"
              "    openSheetRow()\n"
              "    closeSheetRow()\n"
              "  closeSheet()\n"
              "  openSheet(librevenge:sheet-name: " + mark + "Two)\n"
              "    openSheetRow()\n"
              "      defineSheetNumberingStyle(librevenge:name: N2, librevenge:value-type: number, "
              "number:decimal-places: 2, number:min-integer-digits: 1)\n"
              "      openSheetCell(librevenge:column: 0, librevenge:numbering-name: N2, librevenge:value: " + mark +
                  "1.50, librevenge:value-type: float)\n"
              "      closeSheetCell()\n"
              "      openSheetCell(librevenge:column: 0, librevenge:numbering-name: N2, librevenge:value: " + mark +
                  "2.75, librevenge:value-type: float)\n"
              "      closeSheetCell()\n"
              "    closeSheetRow()\n"
              "  closeSheet()\n"
              "endDocument()\n");
}

}  // namespace
}  // namespace fw3::cli::office
