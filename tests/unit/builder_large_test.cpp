// Documents as large as the format allows: ids that repeat where the
// lookups walk forward, and descriptions cut into frames the format holds.
// Each is read back through the filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/document.h"
#include "builder/fit.h"
#include "fw3filter/output_routines.h"
#include "kit/session.h"

namespace fw3::build {
namespace {

// Builds documents near the limits of the format and reads them back through the filter. Small
// tables first show that repeated block ids give the same trace as unique ones; large ones then
// show how much further repeated ids reach. The later tests cut long texts and tables into several
// frames, checking that each part carries its format, name and columns, and that Fit names the
// place of an item that cannot be cut. Cell texts give their row and column, so a trace shows
// which cell was read.
Row NumberedRow(int r, int width) {
    Row row;
    // Cells where row plus column divides by 5 are empty, which mixes both kinds in a table. Row 7
    // with five cells gives r7c0, r7c1, r7c2, an empty cell and r7c4.
    for (int c = 0; c < width; ++c)
        row.cells.push_back((r + c) % 5 == 0 ? EmptyCell() : TextCell("r" + std::to_string(r) + "c" + std::to_string(c)));
    return row;
}

std::vector<Row> Rows(int count, int width) {
    std::vector<Row> rows;
    for (int r = 0; r < count; ++r) rows.push_back(NumberedRow(r, width));
    return rows;
}

// Each call starts a new document, so ids used by one build do not count against the next. The
// std::length_error thrown when the ids run out passes through to the caller.
Bytes Built(const std::vector<Frame> &frames, IdScheme ids) {
    Document doc(1, ids);
    for (const Frame &f : frames) doc.Add(f);
    return doc.bytes();
}

// The reader cannot tell the two id schemes apart: every lookup finds the
// block it found with ids of their own.
TEST(BuilderIds, RepeatedIdsReadAsIdsOfTheirOwn) {
    Row wide = NumberedRow(7, 5);  // wider than the stored columns: read again from the table's start
    Spreadsheet widening{.widths = {9, 9, 9}, .rows = Rows(4, 3), .columnCount = 3};
    // The wide row comes fifth, after four rows of three cells, and a narrow row follows it, so
    // reading must also go on correctly after the widening.
    widening.rows.push_back(wide);
    widening.rows.push_back(NumberedRow(8, 3));
    Spreadsheet gaps{.widths = {9, 9}, .rows = Rows(3, 2)};
    // The second insertion lands behind the first, so two rows without a block stand in succession
    // between r0 and r1.
    gaps.rows.insert(gaps.rows.begin() + 1, Row::NoBlock());
    gaps.rows.insert(gaps.rows.begin() + 2, Row::NoBlock());
    Database base{.widths = {9, 9, 9}, .names = {TextCell("a"), EmptyCell(), TextCell("c")}, .records = Rows(5, 3)};
    Container box{.children = {WordFrame{.text = Text("first").LineEnd()}, Spreadsheet{.widths = {9}, .rows = Rows(3, 4)},
                               base, WordFrame{.text = Text("last").LineEnd(), .name = "end"}}};
    struct Case {
        const char *what;
        std::vector<Frame> frames;
    } cases[] = {
        {"rows and cells", {Spreadsheet{.widths = {9, 9, 9, 9}, .rows = Rows(20, 4), .name = "t"}}},
        {"a row that widens the table", {widening}},
        {"rows without a block", {gaps}},
        {"a database", {base, base}},
        {"a container", {box, Spreadsheet{.widths = {9}, .rows = Rows(2, 1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The trace with unique ids is the reference for the other scheme.
        const std::string unique = kit::DocumentTrace(Built(c.frames, IdScheme::kUnique));
        EXPECT_EQ(kit::DocumentTrace(Built(c.frames, IdScheme::kReuseInTables)), unique);
        // Two traces cut short at the same point would also be equal, so this makes sure the
        // comparison covers a full reading.
        EXPECT_EQ(unique.find("read limit"), std::string::npos);
    }
    // A column range: the cells before it are passed without a read, and
    // the lookup of the first one read walks past them.
    kit::Session s(Built({Spreadsheet{.widths = {9, 9, 9, 9}, .rows = Rows(6, 4)}}, IdScheme::kReuseInTables));
    // The low word is the first column and the high word the last, counted from zero: c2 and c3
    // are read. r5c1 is a text cell, so its absence from the trace means it was skipped and not
    // merely empty.
    s.host.queryAnswer = 0x00030002u;  // columns 2 to 3
    ASSERT_TRUE(s.ReadAll());
    EXPECT_NE(s.trace().find("r5c3"), std::string::npos) << s.trace();
    EXPECT_EQ(s.trace().find("r5c1"), std::string::npos);
}

TEST(BuilderIds, RepeatedIdsOutlastUniqueOnes) {
    const std::vector<Frame> big = {Spreadsheet{.widths = {9}, .rows = Rows(3500, 10)}};
    EXPECT_THROW(Built(big, IdScheme::kUnique), std::length_error);
    kit::Session s(Built(big, IdScheme::kReuseInTables));
    ASSERT_TRUE(s.ReadAll());
    // 3,500 rows of 10 cells: each cell must reach the host once, as text or as empty.
    EXPECT_EQ(s.host.Count(kOutCellText) + s.host.Count(kOutCellEmpty), 35000);
    // The very last cell; 3499 + 9 is not a multiple of 5, so it has text.
    EXPECT_NE(s.trace().find("r3499c9"), std::string::npos);
    // The cell ids count up, the other ids down, and they must not meet.
    Document doc(1, IdScheme::kReuseInTables);
    // This sheet must still fit. It leaves so few ids between the two counts that the next one,
    // with a single cell, is refused.
    doc.Add(Spreadsheet{.widths = {9}, .rows = Rows(1, 32760), .columnCount = 32760});
    EXPECT_THROW(doc.Add(Spreadsheet{.widths = {9}, .rows = Rows(1, 1)}), std::length_error);
}

// ---- Cutting texts ----

const ParaFormat kCentered{.alignCode = 3, .tab = TabEvery(8)};

// Built from the byte range because escapes contain zero bytes, at which a C string would end.
std::string Chars(const Text &t) { return std::string(t.bytes().begin(), t.bytes().end()); }

// The limit is 10 bytes a part, with the closing line end counted. "four five" and its 0x0D fill a
// part exactly, and the space behind it is replaced by that line end. For the same reason the
// expected strings with zero bytes give their lengths.
TEST(SplitText, EachCutFollowsTheRule) {
    struct Case {
        const char *what;
        Text text;
        std::vector<std::string> parts;  // the bytes of each part
    } cases[] = {
        {"at the last paragraph break that fits",
         Text("one two").Paragraph(kCentered).Chars("three").Paragraph({}).Chars("four five six seven").LineEnd(),
         {"one two\x0D", "three\x0D", "four five\x0D", "six seven\x0D"}},
        {"a long paragraph at its last line end", Text("aa bb").LineEnd().Chars("cc dd ee ff gg").LineEnd(),
         {"aa bb\x0D", "cc dd ee\x0D", "ff gg\x0D"}},
        {"else at its last space, which becomes the line end", Text("abc defg hijklmn op").LineEnd(),
         {"abc defg\x0D", "hijklmn\x0D", "op\x0D"}},
        {"else anywhere", Text("abcdefghijklmnopqrstuvw").LineEnd(), {"abcdefghi\x0D", "jklmnopqr\x0D", "stuvw\x0D"}},
        {"never inside an escape", Text("abc").Embedded("def").Chars("ijkl").LineEnd(),
         {std::string("abc\x0D"), std::string("\0\x0A\0\0\0def\0\x0D", 10), "ijkl\x0D"}},
        {"attributes switched on again", Text("ab").Attributes(kAttr2).Chars("cde fgh ij").LineEnd(),
         {std::string("ab\0\x05\x01\0cde\x0D", 10), std::string("\0\x05\x01\0fgh\x0D", 8),
          std::string("\0\x05\x01\0ij\x0D", 7)}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The ruler and the name are there to be copied: every part must have both, not just the
        // first.
        WordFrame frame{.text = c.text, .rulers = {TabRuler{.id = 0x41, .positions = {4}}}, .name = "N"};
        std::vector<WordFrame> parts = SplitText(std::move(frame), 10);
        // Must stop the test on a mismatch, because the loop indexes the expected parts by the
        // same count.
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(Chars(parts[i].text), c.parts[i]) << i;
            EXPECT_LE(parts[i].text.size(), 10u);
            EXPECT_EQ(parts[i].rulers.size(), 1u);
            ASSERT_TRUE(parts[i].name.has_value());
            EXPECT_EQ(parts[i].name->bytes(), Bytes{'N'});
        }
    }
}

TEST(SplitText, EachPartBeginsWithTheFormatInForce) {
    WordFrame frame{.text = Text("one two").Paragraph(kCentered).Chars("three four").LineEnd(), .format = {}};
    std::vector<WordFrame> parts = SplitText(std::move(frame), 10);
    // "three four" with its line end is 11 bytes, one too many, so the second paragraph is cut at
    // its space: "one two", "three", "four".
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].format.alignCode, ParaFormat{}.alignCode);
    EXPECT_EQ(parts[1].format.alignCode, 3);
    EXPECT_EQ(parts[2].format.alignCode, 3) << "a cut inside the paragraph keeps its format";
    EXPECT_EQ(parts[2].format.tab, TabEvery(8));
    // The parts read as the paragraphs of the whole, one section each.
    Document doc(1, IdScheme::kReuseInTables);
    for (const WordFrame &p : parts) doc.Add(p);
    kit::Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // Each part is a frame of its own and so gives one section type and one break of kind 1.
    EXPECT_EQ(s.host.Count(kOutSectionType), 3);
    EXPECT_EQ(s.host.Breaks(1), 3) << s.trace();
}

TEST(SplitText, AnEscapeLongerThanAFrameCannotBeCut) {
    // The escape's 21 characters alone exceed the limit of 10, so no choice of cuts can help.
    WordFrame frame{.text = Text("a").Embedded("much too long for ten").LineEnd()};
    EXPECT_THROW(SplitText(std::move(frame), 10), std::length_error);
    // Nine characters and the line end make 10 bytes: the limit itself still fits in one part.
    const std::vector<WordFrame> one = SplitText(WordFrame{.text = Text("exactly10").LineEnd()}, 10);
    ASSERT_EQ(one.size(), 1u);
}

// ---- Cutting tables ----

TEST(SplitTable, RowsAreCutAtTheFormatsLimits) {
    // Exactly the largest number of rows is not cut.
    std::vector<Spreadsheet> one = SplitTable(Spreadsheet{.rows = Rows(int(kMaxRows), 1)});
    EXPECT_EQ(one.size(), 1u);
    std::vector<Spreadsheet> two =
        SplitTable(Spreadsheet{.widths = {12}, .rows = Rows(int(kMaxRows) + 2, 1), .name = "T", .columnCount = 4});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rows.size(), kMaxRows);
    ASSERT_EQ(two[1].rows.size(), 2u);
    // Rows are numbered from 0 and the first part ends with r65534, so the second holds r65535 and
    // r65536. No row is lost or repeated at the cut.
    EXPECT_EQ(two[1].rows[1].cells[0].text.bytes(), CellText("r65536c0").bytes());
    EXPECT_EQ(two[1].widths, std::vector<uint16_t>{12});
    EXPECT_EQ(two[1].name.bytes(), NameText("T").bytes());
    EXPECT_EQ(two[1].columnCount, 4);
    // Two full parts and one record left over.
    std::vector<Database> bases =
        SplitTable(Database{.names = {TextCell("f")}, .records = Rows(int(kMaxRecords) * 2 + 1, 1)});
    ASSERT_EQ(bases.size(), 3u);
    EXPECT_EQ(bases[2].records.size(), 1u);
    EXPECT_EQ(bases[2].names.size(), 1u) << "every part has the field names";
}

TEST(SplitTable, TheLargestTablesReadToTheirEnd) {
    // A full row list: 65,535 rows, and a database of 65,533 records.
    Document doc(1, IdScheme::kReuseInTables);
    // The two tables have more cells together than 16-bit ids can tell apart, so the document
    // needs the scheme that repeats ids.
    doc.Add(Spreadsheet{.widths = {9}, .rows = Rows(int(kMaxRows), 1)});
    doc.Add(Database{.widths = {9}, .names = {TextCell("f")}, .records = Rows(int(kMaxRecords), 1)});
    kit::Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // One break of kind 5 for each record.
    EXPECT_EQ(s.host.Breaks(5), int(kMaxRecords));
    // Only the spreadsheet's cells arrive through these two routines; the database's records are
    // counted by their breaks above.
    EXPECT_EQ(s.host.Count(kOutCellText) + s.host.Count(kOutCellEmpty), int(kMaxRows));
    EXPECT_EQ(s.host.Breaks(2), 1) << "the document ends";
}

// ---- What no frame holds ----

TEST(Fit, AnItemNoFrameHoldsIsNamed) {
    // One byte over the limit, 32,768, the smallest length that must be refused.
    const std::string tooLong(kMaxShortText + 1, 'x');
    Spreadsheet sheet{.rows = Rows(3, 2)};
    sheet.rows[1].cells[1] = TextCell(tooLong);
    Database base{.names = {TextCell("a"), TextCell(tooLong)}};
    Row wide;
    // The cells are empty, so it is their number alone that makes the row impossible.
    wide.cells.assign(kMaxColumns + 1, EmptyCell());
    struct Case {
        const char *what;
        Frame frame;
        const char *path, *why;
    } cases[] = {
        {"a cell", sheet, ".rows[1][1]", "the cell's text is 32768 bytes long; the format holds at most 32767"},
        {"a field name", base, ".fields[1]", "the field's name is 32768 bytes long"},
        {"a name", WordFrame{.name = NameText(tooLong)}, ".name", "the name is 32768 bytes long"},
        {"a row", Spreadsheet{.rows = {wide}}, ".rows[0]", "a row of 32768 cells; the format holds at most 32767"},
        {"inside a container", Container{.children = {WordFrame{}, Container{.children = {sheet}}}},
         ".children[1].children[0].rows[1][1]", "the cell's text is 32768 bytes long"},
        {"an escape", WordFrame{.text = Text().Embedded(std::string(70000, 'e'))}, "", "does not fit in a text frame"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Fit takes the frame over, which is why the loop runs over cases that are not const.
            // A normal return is the failure here, and an exception of another type is not caught
            // and fails the test too.
            Fit(std::move(c.frame));
            ADD_FAILURE() << "no error";
        } catch (const FitError &e) {
            // The path must match whole, while the message need only contain the expected words.
            EXPECT_EQ(e.path(), c.path);
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    // Texts and tables that are only long are cut, inside containers too.
    Container box{.children = {WordFrame{.text = Text(std::string(150000, 'w'))}, Spreadsheet{.rows = Rows(70000, 1)}}};
    std::vector<Frame> fitted = Fit(std::move(box));
    // The container itself stays one frame; the cutting happens among its children.
    ASSERT_EQ(fitted.size(), 1u);
    // The text of 150,000 bytes becomes three children. The 70,000 rows become two, of 65,535 and
    // 4,465.
    EXPECT_EQ(std::get<Container>(fitted[0].description).children.size(), 3u + 2u);
}

}  // namespace
}  // namespace fw3::build
