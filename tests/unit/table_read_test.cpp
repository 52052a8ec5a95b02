// The readers of table frames: spreadsheet cells within the host's column
// range with a break after each, the host's stops, column extensions; every
// database record in one read, and single records read again by position.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/restore_check.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

using build::Cell;
using build::Database;
using build::Document;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::Text;
using build::TextCell;
using build::WordFrame;
using kit::Announced;
using kit::OfKind;
using kit::Patch16;
using kit::Session;

// A grid of text cells named by row and column: "r0c0", "r0c1", ...
std::vector<Row> Grid(int rows, int columns) {
    std::vector<Row> out;
    for (int r = 0; r < rows; ++r) {
        std::vector<Cell> cells;
        for (int c = 0; c < columns; ++c) cells.push_back(TextCell("r" + std::to_string(r) + "c" + std::to_string(c)));
        out.emplace_back(cells);
    }
    return out;
}

Spreadsheet Sheet(int columns, std::vector<Row> rows) {
    Spreadsheet t;
    t.widths = std::vector<uint16_t>(static_cast<size_t>(columns), 7);
    t.rows = std::move(rows);
    return t;
}

Database Base(int fields, std::vector<Row> records) {
    Database t;
    t.widths = std::vector<uint16_t>(static_cast<size_t>(fields), 7);
    for (int i = 0; i < fields; ++i) t.names.push_back(TextCell("F" + std::to_string(i)));
    t.records = std::move(records);
    return t;
}

WordFrame Word(const char *chars) {
    WordFrame w;
    w.text = Text(chars);
    return w;
}

// The cell texts, in order, as the host received them.
std::string CellTexts(const Session &s) {
    std::string out;
    for (const kit::Call &call : s.host.calls()) {
        if (call.routine != kOutCellText && call.routine != kOutFieldText) continue;
        size_t skip = call.routine == kOutCellText ? sizeof(CellTextRecord) : 0;
        if (!out.empty()) out += ' ';
        out += std::string(call.data.begin() + static_cast<std::ptrdiff_t>(skip), call.data.end());
    }
    return out;
}

// After a read that ended the table's section: the next section is the
// word frame "w" that follows the table, and the document ends with it.
void ExpectTheWordFrameNext(Session &s) {
    s.host.Clear();
    s.Section();
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_TRACE(s.trace({kOutSectionType, kOutChar}), R"(
        OutSectionType(0)
        OutChar(0x77)
    )");
}

// Rows "a b", "c d" and, between them, a row of id 0 and a row whose block
// the lookup does not find (see LoseTheRow).
std::vector<Row> RowsAroundTwoMissing() {
    return {Row{TextCell("a"), TextCell("b")}, Row::NoBlock(), Row{TextCell("lost")},
            Row{TextCell("c"), TextCell("d")}};
}

// The document's bytes with the row or record block `index` (in file order,
// a database's names record first) given an id its list does not hold.
std::vector<uint8_t> LoseTheRow(const Document &doc, size_t index) {
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    std::vector<uint8_t> bytes = doc.bytes();
    if (index >= rows.size()) {
        ADD_FAILURE() << "no row block " << index;
        return bytes;
    }
    Patch16(bytes, rows[index].position + kOffId, 0x7770);
    return bytes;
}

std::string Break(int kind, uint32_t value, int32_t answer) {
    return "OutBreak(" + std::to_string(kind) + ", " + std::to_string(value) + ") -> " + std::to_string(answer) +
           "\n";
}

// ---- Spreadsheets ----

TEST(ReadSpreadsheet, RangeOneToTwoOfFourColumns) {
    Document doc;
    doc.Add(Sheet(4, Grid(2, 4)));
    Announced s(doc, {.query = 0x00020001u});
    FilterProc *p = s.proc;
    // Where each break finds the row: after cell 1 the row goes on with
    // cell 2; after cell 2 the next row is taken at once, cell 3 unvisited.
    std::vector<std::pair<uint16_t, uint16_t>> atBreaks;  // rowIndex, childIndex
    s.host.onCall = [&](const kit::Call &call) {
        if (call.routine == kOutBreak && call.args[0] == kBreakCell) atBreaks.emplace_back(p->rowIndex, p->childIndex);
    };
    s.Read();
    EXPECT_TRACE(s.trace(), R"(
        OutQuery(1) -> 0x00020001
        OutCellText(6, 0, 0, 4, "r0c1")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r0c2")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r1c1")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r1c2")
        OutBreak(4, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
    const std::vector<std::pair<uint16_t, uint16_t>> want = {{2, 1}, {0, 2}, {2, 2}, {0, 2}};
    EXPECT_EQ(atBreaks, want);
}

TEST(ReadSpreadsheet, ColumnRanges) {
    struct Case {
        const char *what;
        std::optional<uint32_t> answer;  // none: the host stores nothing
        const char *cells;
    };
    const Case cases[] = {
        {"host stores nothing: every column", std::nullopt, "r0c0 r0c1 r0c2 r1c0 r1c1 r1c2"},
        {"widest range", 0x7FFF0000u, "r0c0 r0c1 r0c2 r1c0 r1c1 r1c2"},
        {"last column only", 0x00020002u, "r0c2 r1c2"},
        {"first column from -1", 0x0000FFFFu, "r0c0 r1c0"},
        {"range past the columns", 0x00090005u, ""},
        {"last before first", 0x00000002u, ""},
        {"last column -1", 0xFFFF0000u, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.Add(Sheet(3, Grid(2, 3)));
        Announced s(doc, {.query = c.answer});
        s.Read();
        EXPECT_EQ(CellTexts(s), c.cells);
        EXPECT_EQ(s.host.Count(kOutCellEmpty), 0);
        EXPECT_EQ(s.host.Breaks(kBreakCell), s.host.Count(kOutCellText)) << "one break after each cell";
        EXPECT_EQ(s.host.Breaks(kBreakDocument), 1) << "the table is read in one call";
    }
}

TEST(ReadSpreadsheet, HostStopsAfterACell) {
    // Reads of a 3 x 3 table whose host stops after the nth cell: the call
    // ends after that cell's break, and the next one asks for the range
    // again and goes on with the next cell.
    struct Case {
        int nth;
        const char *first;
        const char *second;
    };
    const Case cases[] = {
        {5, R"(
            OutQuery(1) -> 0x7fff0000
            OutCellText(6, 0, 0, 4, "r0c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r0c1")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r0c2")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r1c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r1c1")
            OutBreak(4, 0) -> 1
        )",
         R"(
            OutQuery(1) -> 0x7fff0000
            OutCellText(6, 0, 0, 4, "r1c2")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c1")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c2")
            OutBreak(4, 0) -> 0
            OutBreak(2, 0) -> 0
        )"},
        // At the end of a row: the next read starts with the next row.
        {3, R"(
            OutQuery(1) -> 0x7fff0000
            OutCellText(6, 0, 0, 4, "r0c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r0c1")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r0c2")
            OutBreak(4, 0) -> 1
        )",
         R"(
            OutQuery(1) -> 0x7fff0000
            OutCellText(6, 0, 0, 4, "r1c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r1c1")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r1c2")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c0")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c1")
            OutBreak(4, 0) -> 0
            OutCellText(6, 0, 0, 4, "r2c2")
            OutBreak(4, 0) -> 0
            OutBreak(2, 0) -> 0
        )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nth);
        Document doc;
        doc.Add(Sheet(3, Grid(3, 3)));
        Announced s(doc, {.breaks = {{kBreakCell, 1, c.nth}}});
        EXPECT_EQ(s.Read(), 0);
        EXPECT_TRACE(s.trace(), c.first);
        s.host.Clear();
        s.Read();
        EXPECT_TRACE(s.trace(), c.second);
    }
}

TEST(ReadSpreadsheet, StopsInsideAColumnRange) {
    // The host reads columns 1 to 2 of 4 and stops after every cell.
    Document doc;
    doc.Add(Sheet(4, Grid(3, 4)));
    Announced s(doc, {.query = 0x00020001u, .breaks = {{kBreakCell, 1}}});
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_EQ(s.reads, 6);
    EXPECT_EQ(s.host.Count(kOutQuery), 6);
    EXPECT_EQ(CellTexts(s), "r0c1 r0c2 r1c1 r1c2 r2c1 r2c2");
}

TEST(ReadSpreadsheet, LastCellBreakAnswerIsIgnored) {
    struct Case {
        const char *what;
        bool wordFrameAfter;
        int endKind;
    };
    for (Case c : {Case{"last frame of the document", false, kBreakDocument},
                   Case{"a word frame follows", true, kBreakSection}}) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.Add(Sheet(2, Grid(2, 2)));
        Placed word{};
        if (c.wordFrameAfter) word = doc.Add(Word("w"));
        Announced s(doc, {.breaks = {{kBreakCell, 1}}});
        for (int i = 0; i < 3; ++i) s.Read();
        EXPECT_EQ(CellTexts(s), "r0c0 r0c1 r1c0");
        EXPECT_EQ(s.host.Breaks(c.endKind), 0);
        s.host.Clear();
        s.Read();
        EXPECT_TRACE(s.trace(), "OutQuery(1) -> 0x7fff0000\n"
                                "OutCellText(6, 0, 0, 4, \"r1c1\")\n"
                                "OutBreak(4, 0) -> 1\n" +
                                    Break(c.endKind, 0, 0));
        if (!c.wordFrameAfter) continue;
        // The walk went on from the table's last cell to the word frame.
        FilterProc *p = s.Internal();
        EXPECT_EQ(p->frameStack[0].start, word.position);
        ExpectTheWordFrameNext(s);
        EXPECT_EQ(s.host.Count(kOutSectionType), 1);
    }
}

TEST(ReadSpreadsheet, WiderRowGrowsTheColumns) {
    Document doc;
    doc.Add(Sheet(3, {Row{TextCell("a"), TextCell("b"), TextCell("c")},
                      Row{TextCell("d"), TextCell("e"), TextCell("f"), TextCell("g"), TextCell("h")},
                      Row{TextCell("i")}}));
    Announced s(doc);
    FilterProc *p = s.proc;
    s.Read();
    EXPECT_TRACE(s.trace(), R"(
        OutQuery(1) -> 0x7fff0000
        OutCellText(6, 0, 0, 1, "a")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 1, "b")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 1, "c")
        OutBreak(4, 0) -> 0
        OutBreak(3, 0) -> 0
    )");
    EXPECT_EQ(p->frameStack[0].kind, kKindTableFrame) << "the section has not ended";
    s.host.Clear();
    s.Section();
    EXPECT_TRACE(s.trace(), R"(
        OutSectionType(1)
        OutColumnsBegin()
        OutColumnInfo(48, 7, "A")
        OutColumnInfo(48, 7, "B")
        OutColumnInfo(48, 7, "C")
        OutColumnInfo(48, 7, "D")
        OutColumnInfo(48, 7, "E")
        OutColumnsEnd()
    )");
    s.host.Clear();
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_EQ(s.reads, 2);
    EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty}), R"(
        OutCellText(6, 0, 0, 1, "d")
        OutCellText(6, 0, 0, 1, "e")
        OutCellText(6, 0, 0, 1, "f")
        OutCellText(6, 0, 0, 1, "g")
        OutCellText(6, 0, 0, 1, "h")
        OutCellText(6, 0, 0, 1, "i")
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
    )");
}

TEST(ReadSpreadsheet, WiderFirstRow) {
    Document doc;
    doc.Add(Sheet(1, {Row{TextCell("a"), TextCell("b")}, Row{TextCell("c")}}));
    Announced s(doc);
    s.Read();
    EXPECT_TRACE(s.trace(), R"(
        OutQuery(1) -> 0x7fff0000
        OutBreak(3, 0) -> 0
    )");
    s.Section();
    s.host.Clear();
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty}), R"(
        OutCellText(6, 0, 0, 1, "a")
        OutCellText(6, 0, 0, 1, "b")
        OutCellText(6, 0, 0, 1, "c")
        OutCellEmpty(32, 9)
    )");
}

TEST(ReadSpreadsheet, TablesWithoutCells) {
    struct Case {
        const char *what;
        std::optional<int16_t> columnCount;
        int rows;
    };
    const Case cases[] = {
        {"no rows", std::nullopt, 0},
        {"no columns", 0, 2},
        {"negative column count", -2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        Spreadsheet sheet = Sheet(2, Grid(c.rows, 2));
        sheet.columnCount = c.columnCount;
        doc.Add(sheet);
        doc.Add(Word("w"));
        Announced s(doc);
        s.Read();
        EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty, kOutBreak}), "OutBreak(3, 0) -> 0");
        ExpectTheWordFrameNext(s);
    }
}

TEST(ReadSpreadsheet, RowsWithoutBlock) {
    // A row id of 0 and a row missing from the file: rows of empty cells,
    // and the rows after them are found.
    Document doc;
    doc.Add(Sheet(2, RowsAroundTwoMissing()));
    ASSERT_EQ(OfKind(doc, build::kKindRow).size(), 3u);
    Announced s(LoseTheRow(doc, 1));
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty}), R"(
        OutCellText(6, 0, 0, 1, "a")
        OutCellText(6, 0, 0, 1, "b")
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
        OutCellEmpty(32, 9)
        OutCellText(6, 0, 0, 1, "c")
        OutCellText(6, 0, 0, 1, "d")
    )");
}

TEST(ReadSpreadsheet, RowsWithoutBlockInColumnRanges) {
    // A row without a block between a full row and a row of one cell, in
    // five columns: an empty cell for each column of the range, each with
    // its break, whether the host reads on or stops after every cell; and
    // a return to the place after any cell goes on as the reading went on.
    struct Case {
        uint32_t range;  // first column in the low half, last in the high
        int lo, hi;
    };
    const Case cases[] = {{0x7FFF0000u, 0, 4}, {0x00030001u, 1, 3}, {0x00020002u, 2, 2},
                          {0x00000000u, 0, 0}, {0x00040003u, 3, 4}, {0x00070004u, 4, 4}};
    const std::vector<Row> rows = {Row{TextCell("a0"), TextCell("a1"), TextCell("a2"), TextCell("a3"), TextCell("a4")},
                                   Row::NoBlock(), Row{TextCell("z")}};
    for (const Case &c : cases) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + (stop ? ", stopping" : ""));
            Document doc;
            doc.Add(Sheet(5, rows));
            Announced s(doc, {.query = c.range, .breaks = {{kBreakCell, stop ? 1 : 0}}});
            ASSERT_EQ(s.ReadSection(100), kBreakDocument);
            std::string expected;
            int emitted = 0;
            for (int r = 0; r < 3; ++r) {
                for (int col = c.lo; col <= c.hi; ++col) {
                    if (!expected.empty()) expected += ' ';
                    expected += r == 0 ? "a" + std::to_string(col) : r == 2 && col == 0 ? "z" : "_";
                    ++emitted;
                }
            }
            std::string found;
            for (const kit::Call &call : s.host.calls()) {
                if (call.routine != kOutCellText && call.routine != kOutCellEmpty) continue;
                if (!found.empty()) found += ' ';
                found += call.routine == kOutCellEmpty
                             ? std::string("_")
                             : std::string(call.data.begin() + static_cast<std::ptrdiff_t>(sizeof(CellTextRecord)),
                                           call.data.end());
            }
            EXPECT_EQ(found, expected);
            EXPECT_EQ(s.host.Breaks(kBreakCell), emitted);
            EXPECT_EQ(s.reads, stop ? emitted : 1);
        }
    }
    // The same rows in 252 columns, the first row full: its last cells move
    // the window of cell ids to cells 250 and 251, outside which the empty
    // row's other cells lie.
    for (int columns : {5, 252}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        std::vector<Row> wideRows = rows;
        wideRows[0] = Grid(1, columns)[0];
        Document doc;
        doc.Add(Sheet(columns, wideRows));
        doc.Add(WordFrame{.text = Text("w").LineEnd()});
        const kit::RestoreCheck check = kit::CheckRestores(
            doc.bytes(), kit::StopEverywhere(), kit::LinkedFilter(),
            kit::RestoreInstances{.same = true, .second = columns < 100, .opened = columns < 100});
        EXPECT_EQ(check.places(kit::PlaceKind::kCell), 3 * columns - 1);
        EXPECT_TRUE(check.faults.empty()) << check.Report();
    }
}

// ---- Databases ----

TEST(ReadDatabase, NamesRecordAndThreeRecords) {
    Document doc;
    doc.Add(Base(2, Grid(3, 2)));
    doc.Add(Word("w"));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    ASSERT_EQ(rows.size(), 4u);  // the names record first
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    s.Section();
    EXPECT_TRACE(s.trace({kOutFieldInfo}), R"(
        OutFieldInfo(60, 7, "F0", 12, 0)
        OutFieldInfo(60, 7, "F1", 12, 0)
    )");
    s.host.Clear();
    // The host's answers to the record breaks do not stop the read.
    s.host.AnswerBreaks(kBreakRecord, 1);
    s.Read();
    std::string want;
    for (int r = 0; r < 3; ++r) {
        for (int f = 0; f < 2; ++f)
            want += "OutFieldText(\"r" + std::to_string(r) + "c" + std::to_string(f) + "\", 4, 0)\n";
        want += Break(kBreakRecord, rows[r + 1].position, 1);
    }
    want += Break(kBreakSection, 0, 0);
    EXPECT_TRACE(s.trace(), want);
    ExpectTheWordFrameNext(s);
}

TEST(ReadDatabase, RecordsWithoutBlock) {
    // A record id of 0 and a record missing from the file: every field
    // empty and no position; the records after them are found.
    Document doc;
    doc.Add(Base(2, RowsAroundTwoMissing()));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    ASSERT_EQ(rows.size(), 4u);
    Announced s(LoseTheRow(doc, 2));
    FilterProc *p = s.proc;
    std::vector<uint32_t> recordPos;  // at the first field of each record
    s.host.onCall = [&](const kit::Call &call) {
        if (call.routine == kOutFieldText && p->rowIndex == 0) recordPos.push_back(p->recordPos);
    };
    s.Read();
    EXPECT_TRACE(s.trace(), R"(
        OutFieldText("a", 1, 0)
        OutFieldText("b", 1, 0)
    )" + Break(kBreakRecord, rows[1].position, 0) +
                                R"(
        OutFieldText(null, 0, 0)
        OutFieldText(null, 0, 0)
        OutBreak(5, 4294967295) -> 0
        OutFieldText(null, 0, 0)
        OutFieldText(null, 0, 0)
        OutBreak(5, 4294967295) -> 0
        OutFieldText("c", 1, 0)
        OutFieldText("d", 1, 0)
    )" + Break(kBreakRecord, rows[3].position, 0) +
                                "OutBreak(2, 0) -> 0");
    const std::vector<uint32_t> want = {rows[1].position, kNoRecord, kNoRecord, rows[3].position};
    EXPECT_EQ(recordPos, want);
}

TEST(ReadDatabase, DatabasesWithoutRecords) {
    struct Case {
        const char *what;
        bool namesRecord;  // else the list is empty
    };
    for (Case c : {Case{"only the names record", true}, Case{"empty row list", false}}) {
        SCOPED_TRACE(c.what);
        Document doc;
        const Placed table = doc.Add(Base(2, {}));
        doc.Add(Word("w"));
        std::vector<uint8_t> bytes = doc.bytes();
        if (!c.namesRecord) Patch16(bytes, table.position + kOffCount, 0);
        Announced s(bytes);
        s.Read();
        EXPECT_TRACE(s.trace(), "OutBreak(3, 0) -> 0");
        ExpectTheWordFrameNext(s);
    }
}

TEST(ReadDatabase, ListOf65535IdsEnds) {
    // The names record and 65534 records of id 0: the read ends after the
    // last listed record.
    constexpr int kRecords = 65534;
    Document doc;
    doc.Add(Base(1, std::vector<Row>(kRecords, Row::NoBlock())));
    Announced s(doc);
    FilterProc *p = s.proc;
    ASSERT_EQ(p->frameStack[0].childCount, 65535);
    s.Read();
    EXPECT_EQ(s.host.Count(kOutFieldText), kRecords);
    EXPECT_EQ(s.host.Breaks(kBreakRecord), kRecords);
    ASSERT_FALSE(s.host.calls().empty());
    EXPECT_EQ(s.host.calls().back().line, "OutBreak(2, 0) -> 0");
}

TEST(ReadDatabase, ListsEndAfterTheLastRecord) {
    // Each length of list, the names record included.
    for (int records : {1, 2, 5}) {
        SCOPED_TRACE(records);
        Document doc;
        doc.Add(Base(1, Grid(records, 1)));
        Announced s(doc);
        FilterProc *p = s.proc;
        std::vector<uint16_t> childIndexes;  // at each record's break
        s.host.onCall = [&](const kit::Call &call) {
            if (call.routine == kOutBreak && call.args[0] == kBreakRecord) childIndexes.push_back(p->childIndex);
        };
        s.Read();
        std::vector<uint16_t> want;
        for (int r = 0; r < records; ++r) want.push_back(static_cast<uint16_t>(r + 3));
        EXPECT_EQ(childIndexes, want);
        EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    }
}

// ---- VwStreamReadRecord ----

TEST(ReadRecord, SecondRecordFromOutsideARead) {
    struct Case {
        const char *what;
        bool afterRead;  // after the whole database has been read
    };
    for (Case c : {Case{"after the section start", false}, Case{"after the read", true}}) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.Add(Base(3, {Row{TextCell("a"), TextCell("b"), TextCell("c")},
                         Row{TextCell("d"), build::EmptyCell(), TextCell("f")}, Row{TextCell("g")}}));
        const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
        Announced s(doc);
        if (c.afterRead) {
            s.Read();
            s.host.Clear();
        }
        FilterProc *p = s.proc;
        s.host.AnswerBreaks(kBreakRecord, 7);
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(time);
            const uint16_t childIndex = p->childIndex;
            EXPECT_EQ(s.api.StreamReadRecord(s.stream, rows[2].position, p), 7);
            EXPECT_TRACE(s.trace(), R"(
                OutFieldText("d", 1, 0)
                OutFieldText(null, 0, 0)
                OutFieldText("f", 1, 0)
            )" + Break(kBreakRecord, rows[2].position, 7));
            EXPECT_EQ(p->childIndex, childIndex + 1);
            EXPECT_EQ(p->rowIndex, 0);
            EXPECT_EQ(p->inRead, 0u);
            s.host.Clear();
        }
    }
}

TEST(ReadRecord, RecordOfNoPosition) {
    Document doc;
    doc.Add(Base(2, Grid(2, 2)));
    Announced s(doc);
    EXPECT_EQ(s.api.StreamReadRecord(s.stream, kNoRecord, s.proc), 0);
    EXPECT_TRACE(s.trace(), R"(
        OutFieldText(null, 0, 0)
        OutFieldText(null, 0, 0)
        OutBreak(5, 4294967295) -> 0
    )");
}

TEST(ReadRecord, RecordOfMoreThan250Fields) {
    constexpr int kFields = 300;
    std::vector<Cell> cells;
    for (int i = 0; i < kFields; ++i) cells.push_back(TextCell(std::to_string(i)));
    Document doc;
    doc.Add(Base(kFields, {Row{TextCell("x")}, Row(cells)}));
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    Announced s(doc);
    s.api.StreamReadRecord(s.stream, rows[2].position, s.proc);
    std::string want;
    for (int i = 0; i < kFields; ++i) want += (i ? " " : "") + std::to_string(i);
    EXPECT_EQ(CellTexts(s), want);
}

TEST(ReadRecord, CalledFromAnOutputRoutineOfASpreadsheetRead) {
    // The host calls VwStreamReadRecord from its answer to a cell break, at
    // a moment when the next row is wider than the columns: the call ends,
    // and so does the document.
    Document doc;
    doc.Add(Sheet(1, {Row{TextCell("a")}, Row{TextCell("b"), TextCell("c"), TextCell("d")}}));
    Announced s(doc);
    int nested = 0;
    s.host.breakAnswer = [&](uint16_t kind, uint32_t) -> int32_t {
        if (kind == kBreakCell && nested++ == 0) s.api.StreamReadRecord(s.stream, kNoRecord, s.proc);
        return 0;
    };
    ASSERT_EQ(s.ReadSection(), kBreakSection);
    EXPECT_EQ(nested, 1);
    s.Section();
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_EQ(s.proc->columnCount, 3);
    const std::string texts = CellTexts(s);
    EXPECT_EQ(texts.substr(texts.size() - 5), "b c d");
}

// ---- Tables inside a container ----

TEST(TableReaders, TablesAsMembersOfAContainer) {
    // Each table works on its own row list, not on the container's list of
    // members, and the container goes on with its next member after it.
    build::Container box;
    box.children = {Sheet(2, Grid(2, 2)), Base(1, Grid(3, 1)), Word("w")};
    Document doc;
    doc.Add(box);
    const std::vector<Placed> rows = OfKind(doc, build::kKindRow);
    ASSERT_EQ(rows.size(), 6u);  // two rows, the names record and three records
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    EXPECT_TRACE(s.trace({kOutSectionType, kOutCellText, kOutFieldText, kOutChar, kOutBreak}),
                 R"(
        OutSectionType(1)
        OutCellText(6, 0, 0, 4, "r0c0")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r0c1")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r1c0")
        OutBreak(4, 0) -> 0
        OutCellText(6, 0, 0, 4, "r1c1")
        OutBreak(4, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(2)
        OutFieldText("r0c0", 4, 0)
    )" + Break(kBreakRecord, rows[3].position, 0) +
                     R"(
        OutFieldText("r1c0", 4, 0)
    )" + Break(kBreakRecord, rows[4].position, 0) +
                     R"(
        OutFieldText("r2c0", 4, 0)
    )" + Break(kBreakRecord, rows[5].position, 0) +
                     R"(
        OutBreak(3, 0) -> 0
        OutSectionType(0)
        OutChar(0x77)
        OutBreak(2, 0) -> 0
    )");
}

// ---- The read dispatch ----

TEST(ReadDispatch, TableFrameGoesToTheReaderOfItsKind) {
    struct Case {
        const char *what;
        bool database;
        uint8_t isDatabase;  // set after the section start
        int firstRoutine;
    };
    const Case cases[] = {
        {"spreadsheet", false, 0, kOutQuery},
        {"database", true, 1, kOutFieldText},
        {"database, any bit", true, 0x80, kOutFieldText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        if (c.database)
            doc.Add(Base(2, Grid(1, 2)));
        else
            doc.Add(Sheet(2, Grid(1, 2)));
        Announced s(doc);
        s.proc->isDatabase = c.isDatabase;
        s.Read();
        ASSERT_FALSE(s.host.calls().empty());
        EXPECT_EQ(s.host.calls().front().routine, c.firstRoutine);
        EXPECT_EQ(CellTexts(s), "r0c0 r0c1");
        EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
        EXPECT_EQ(s.proc->inRead, 0u);
    }
}

}  // namespace
}  // namespace fw3
