// The row reader: the text of a cell block with its escapes and alignment,
// the window of 250 cell ids, and what the host receives for every kind of
// spreadsheet cell and database field.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

using build::Block;
using build::Bytes;
using build::Cell;
using build::CellText;
using build::Document;
using build::Placed;
using build::Row;
using build::TextCell;
using build::TextCell8;
using kit::Announced;
using kit::Base;
using kit::FirstOfKind;
using kit::OfKind;
using kit::Patch16;
using kit::Sheet;
using kit::Session;

// The text an OutCellText or OutFieldText call was handed, as shown.
std::string TextOf(const kit::Call &call) {
    size_t skip = call.routine == kOutCellText ? sizeof(CellTextRecord) : 0;
    return std::string(call.data.begin() + static_cast<std::ptrdiff_t>(skip), call.data.end());
}

// ---- DecodeCellText ----

// Where a cell block built here keeps its text.
constexpr uint32_t kTextAt = 24;

Block CellBlock(uint8_t kind, uint8_t format, const Bytes &text, std::optional<int16_t> count = std::nullopt) {
    Block b(kind);
    b.U16(kOffCellTextLength, static_cast<uint16_t>(count ? *count : static_cast<int16_t>(text.size())))
        .U16(kOffCellTextOffset, kTextAt)
        .U8(kOffCellFormat, format)
        .Put(kTextAt, text);
    return b;
}

// charAttrs before each decode: a text without attribute escape leaves it.
constexpr uint8_t kAttrsBefore = 6;

TEST(CellText, Decoding) {
    struct Case {
        const char *what;
        uint8_t kind;
        uint8_t format;
        Bytes text;
        std::optional<int16_t> count;
        std::string stored;
        uint8_t attrs;
        uint8_t alignment;
    };
    const Case cases[] = {
        {"attribute escape", 7, 0, {0x41, 0, 5, 1, 0, 0x42, 0x43}, {}, "ABC", 1, 0},
        {"all attributes off", 7, 0, {0x41, 0, 0x85, 1, 0, 0x42, 0x43}, {}, "ABC", 0, 0},
        {"attribute byte keeps its low three bits", 7, 0, {0, 5, 0xFD, 0, 'x'}, {}, "x", 5, 0},
        // 0x45 is not sub-code 5: a two-byte escape, so 0x42 is a character.
        {"escape 0x45", 7, 0, {0x41, 0, 0x45, 0x42}, {}, "AB", kAttrsBefore, 0},
        {"other two-byte escapes", 7, 0, {0, 3, 'a', 0, 0x7F, 'b', 0, 0, 'c'}, {}, "abc", kAttrsBefore, 0},
        // An item that begins before the count's end is consumed whole.
        {"escape across the count", 7, 0, {'A', 0, 5, 3, 0, 'B'}, 2, "A", 3, 0},
        {"count 0", 7, 0, {'a', 'b'}, 0, "", kAttrsBefore, 0},
        {"negative count", 7, 0, {'a', 'b'}, -5, "", kAttrsBefore, 0},
        {"kind 7, format 0x40", 7, 0x40, {'a'}, {}, "a", kAttrsBefore, 0},
        {"kind 7, format 0x80", 7, 0x80, {'a'}, {}, "a", kAttrsBefore, 2},
        {"kind 7, format 0xC5", 7, 0xC5, {'a'}, {}, "a", kAttrsBefore, 1},
        {"kind 7, format 0xC0 keeps it past an escape", 7, 0xC0, {'a', 0, 5, 2, 0}, {}, "a", 2, 1},
        {"kind 8, format 0", 8, 0, {'a'}, {}, "a", kAttrsBefore, 1},
        {"kind 8, format 0, attribute escape", 8, 0, {'a', 0, 5, 2, 0}, {}, "a", 2, 0},
        {"kind 8, format 0xC0, attribute escape", 8, 0xC0, {0, 5, 4, 0, 'a'}, {}, "a", 4, 0},
        {"kind 8, format 0x80, attribute escape", 8, 0x80, {0, 5, 4, 0, 'a'}, {}, "a", 4, 2},
        {"kind 8, format 0x40", 8, 0x40, {'a'}, {}, "a", kAttrsBefore, 0},
        {"kind 8, other escape", 8, 0, {'a', 0, 3}, {}, "a", kAttrsBefore, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        const Placed cell = doc.Add(CellBlock(c.kind, c.format, c.text, c.count));
        Session s(doc.bytes());
        FilterProc *p = s.Internal();
        p->charAttrs = kAttrsBefore;
        p->alignment = 9;
        std::memset(p->textBuf, 'x', sizeof p->textBuf);
        EXPECT_EQ(DecodeCellText(p, cell.position, c.kind), c.stored.size());
        EXPECT_EQ(std::string(p->textBuf), c.stored);
        EXPECT_EQ(p->charAttrs, c.attrs);
        EXPECT_EQ(p->alignment, c.alignment);
    }
}

TEST(CellText, TextEndingWithTheFile) {
    struct Case {
        const char *what;
        Bytes text;
        std::string stored;
    };
    const Case cases[] = {
        {"characters", {'a', 'b', 'c'}, "abc"},
        {"inside an escape", {'a', 0}, "a"},
        {"inside an attribute escape", {'a', 0, 5}, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        const Placed cell = doc.Add(CellBlock(7, 0, c.text, 400));
        std::vector<uint8_t> bytes = doc.bytes();
        bytes.resize(cell.position + kTextAt + c.text.size());
        Session s(bytes);
        FilterProc *p = s.Internal();
        EXPECT_EQ(DecodeCellText(p, cell.position, 7), c.stored.size());
        EXPECT_EQ(std::string(p->textBuf), c.stored);
    }
}

TEST(CellText, LongTextIsCutToTheBuffer) {
    Bytes text(700, 'y');
    // An escape after the cut still counts.
    const Bytes escape = {0, 5, 4, 0};
    text.insert(text.end(), escape.begin(), escape.end());
    Document doc;
    const Placed cell = doc.Add(CellBlock(7, 0, text));
    Session s(doc.bytes());
    FilterProc *p = s.Internal();
    p->rowStart = 0x12345678;  // the field right after textBuf
    EXPECT_EQ(DecodeCellText(p, cell.position, 7), kTextBufSize - 1);
    EXPECT_EQ(std::string(p->textBuf), std::string(kTextBufSize - 1, 'y'));
    EXPECT_EQ(p->rowStart, 0x12345678u);
    EXPECT_EQ(p->charAttrs, 4);
}

TEST(CellText, LongCellReachesTheHostAsStored) {
    for (bool database : {false, true}) {
        SCOPED_TRACE(database);
        const Cell longCell = TextCell(std::string(600, 'z'));
        Document doc;
        if (database)
            doc.Add(Base({5}, {TextCell("N")}, {Row{longCell}}));
        else
            doc.Add(Sheet({5}, {Row{longCell}}));
        Announced s(doc);
        s.Read();
        const int routine = database ? kOutFieldText : kOutCellText;
        ASSERT_EQ(s.host.Count(routine), 1);
        for (const kit::Call &call : s.host.calls()) {
            if (call.routine != routine) continue;
            EXPECT_EQ(call.args[database ? 0 : 3], kTextBufSize - 1);
            EXPECT_EQ(TextOf(call), std::string(kTextBufSize - 1, 'z'));
        }
    }
}

// ---- LoadCellIds ----

TEST(CellIds, WindowOfAtMost250IdsWithinTheRow) {
    std::vector<Cell> cells(600, build::BlankCell());
    Document doc;
    doc.Add(Sheet({5}, {Row(cells)}));
    const Placed row = FirstOfKind(doc, build::kKindRow);
    const std::vector<Placed> blocks = OfKind(doc, build::kKindBlankCell);
    ASSERT_EQ(blocks.size(), 600u);

    struct Case {
        int16_t first;
        int16_t rowCount;
        int loaded;  // ids stored from rowIds[0]
    };
    const Case cases[] = {{0, 600, 250}, {250, 600, 250}, {500, 600, 100}, {250, 260, 10},
                          {0, 0, 0},     {0, -3, 0},      {-250, 600, 0}};
    constexpr uint16_t kUntouched = 0xBEEF;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " of " << c.rowCount);
        Session s(doc.bytes());
        FilterProc *p = s.Internal();
        for (uint16_t &id : p->rowIds) id = kUntouched;
        p->rowCount = c.rowCount;
        Seek(p, 0x30);
        LoadCellIds(p, c.first, row.position);
        EXPECT_EQ(Tell(p), 0x30u);
        for (int k = 0; k < kRowIdWindow; ++k) {
            const uint16_t want = k < c.loaded ? blocks[c.first + k].id : kUntouched;
            ASSERT_EQ(p->rowIds[k], want) << "rowIds[" << k << "]";
        }
    }
}

// Rows of 600 cells: the host sees every cell in order, the window moving
// on every 250 cells and starting again with each row, also when the host
// stops the read at a window's edge or inside it.
TEST(CellIds, RowsOf600CellsThroughTheWindow) {
    constexpr int kCells = 600;
    std::vector<Row> rows;
    for (int r = 0; r < 2; ++r) {
        std::vector<Cell> cells;
        for (int i = 0; i < kCells; ++i) cells.push_back(TextCell(std::to_string(r * kCells + i)));
        rows.emplace_back(cells);
    }
    struct Case {
        const char *what;
        bool database;
        std::vector<int> stops;  // the emitted cells after which the host stops
    };
    const Case cases[] = {
        {"spreadsheet", false, {}},
        {"spreadsheet, host stops", false, {1, 250, 251, 300, 500, 600, 601, 850}},
        {"database", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        const std::vector<uint16_t> widths(kCells, 3);
        if (c.database)
            doc.Add(Base(widths, {TextCell("N")}, rows));
        else
            doc.Add(Sheet(widths, rows));
        kit::Answers answers;
        for (int n : c.stops) answers.breaks.push_back({kBreakCell, 1, n});
        Announced s(doc, answers);
        FilterProc *p = s.proc;
        std::vector<std::string> texts;
        std::vector<int> windowBases;
        const int routine = c.database ? kOutFieldText : kOutCellText;
        s.host.onCall = [&](const kit::Call &call) {
            if (call.routine != routine) return;
            texts.push_back(TextOf(call));
            windowBases.push_back(p->rowBase);
        };
        ASSERT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_EQ(s.reads, 1 + static_cast<int>(c.stops.size()));
        ASSERT_EQ(texts.size(), 2u * kCells);
        for (int i = 0; i < 2 * kCells; ++i) {
            ASSERT_EQ(texts[i], std::to_string(i)) << "cell " << i;
            const int index = i % kCells;
            ASSERT_EQ(windowBases[i], index - index % kRowIdWindow) << "cell " << i;
        }
    }
}

// ---- What the host receives ----

// One row or record of every kind of cell, a row with no block, and a row
// whose first cell block is not in the file, in a table of 6 columns.
TEST(RowReader, EveryKindOfCell) {
    const std::vector<Row> rows = {
        Row{TextCell("ab", 0x80), TextCell8("c"), build::BlankCell(), build::EmptyCell()},
        Row::NoBlock(),
        Row{TextCell("lost"), TextCell("y")},
    };
    const std::vector<uint16_t> widths(6, 4);
    struct Case {
        const char *what;
        bool database;
        const char *trace;
    };
    const Case cases[] = {
        {"spreadsheet", false, R"(
            OutCellText(6, 2, 0, 2, "ab")
            OutCellText(6, 1, 0, 1, "c")
            OutCellText(6, 0, 0, 0, null)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)

            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)

            OutCellEmpty(32, 9)
            OutCellText(6, 0, 0, 1, "y")
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
        )"},
        {"database", true, R"(
            OutFieldText("ab", 2, 0)
            OutFieldText("c", 1, 0)
            OutFieldEmpty(0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)

            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)

            OutFieldText(null, 0, 0)
            OutFieldText("y", 1, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
            OutFieldText(null, 0, 0)
        )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        if (c.database)
            doc.Add(Base(widths, {TextCell("N")}, rows));
        else
            doc.Add(Sheet(widths, rows));
        // The last row's first cell block, the last block but one, loses its
        // id: its lookup runs to the end of the file.
        const Placed lost = doc.blocks()[doc.blocks().size() - 2];
        ASSERT_EQ(lost.kind, build::kKindTextCell);
        std::vector<uint8_t> bytes = doc.bytes();
        Patch16(bytes, lost.position + kOffId, 0x7770);
        Announced s(bytes);
        ASSERT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty, kOutFieldText, kOutFieldEmpty}), c.trace);
        for (const kit::Call &call : s.host.calls()) {
            if (call.routine != kOutCellEmpty) continue;
            ASSERT_EQ(call.data.size(), sizeof(CellEmptyRecord));
            EXPECT_EQ(std::vector<uint8_t>(call.data.begin() + 4, call.data.end()), std::vector<uint8_t>(28, 0));
        }
    }
}

// A cell block not in the file is an empty cell; the lookup of the next
// cell starts where that of the missing one did, also in the next read.
TEST(RowReader, MissingCellBlock) {
    for (int stopAfter : {0, 1, 2}) {
        SCOPED_TRACE(stopAfter);
        Document doc;
        doc.Add(Sheet({1, 2, 3}, {Row{TextCell("a"), TextCell("lost"), TextCell("b")}, Row{TextCell("c")}}));
        const std::vector<Placed> cells = OfKind(doc, build::kKindTextCell);
        ASSERT_EQ(cells.size(), 4u);
        std::vector<uint8_t> bytes = doc.bytes();
        Patch16(bytes, cells[1].position + kOffId, 0x7770);
        kit::Answers answers;
        if (stopAfter != 0) answers.breaks = {{kBreakCell, 1, stopAfter}};
        Announced s(bytes, answers);
        ASSERT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_EQ(s.reads, stopAfter != 0 ? 2 : 1);
        EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty}), R"(
            OutCellText(6, 0, 0, 1, "a")
            OutCellEmpty(32, 9)
            OutCellText(6, 0, 0, 1, "b")
            OutCellText(6, 0, 0, 1, "c")
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
        )");
    }
}

TEST(RowReader, RowCellCounts) {
    // A cell count below the ids stored, or of 0 or less, leaves the cells
    // past it empty; blocks stored past the count are not read.
    struct Case {
        int16_t count;
        const char *trace;
    };
    const Case cases[] = {
        {3, R"(
            OutCellText(6, 0, 0, 1, "a")
            OutCellText(6, 0, 0, 1, "b")
            OutCellText(6, 0, 0, 1, "c")
        )"},
        {1, R"(
            OutCellText(6, 0, 0, 1, "a")
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
        )"},
        {0, R"(
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
        )"},
        {-1, R"(
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
            OutCellEmpty(32, 9)
        )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        Row row{TextCell("a"), TextCell("b"), TextCell("c")};
        row.cellCount = c.count;
        Document doc;
        doc.Add(Sheet({1, 2, 3}, {row}));
        Announced s(doc);
        ASSERT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_TRACE(s.trace({kOutCellText, kOutCellEmpty}), c.trace);
    }
}

// charAttrs holds over the cells of one stretch, and starts at 0 with each
// row and with each read.
TEST(RowReader, AttributesCarryOverWithinAStretch) {
    const std::vector<Row> rows = {
        Row{TextCell(CellText().Attributes(build::kAttr3).Chars("a")), TextCell("b")},
        Row{TextCell("c"), TextCell("d")},
    };
    struct Case {
        const char *what;
        int stopAfter;  // 0: no stop
        const char *trace;
    };
    const Case cases[] = {
        {"one read", 0, R"(
            OutCellText(6, 0, 2, 1, "a")
            OutCellText(6, 0, 2, 1, "b")
            OutCellText(6, 0, 0, 1, "c")
            OutCellText(6, 0, 0, 1, "d")
        )"},
        {"host stops after the first cell", 1, R"(
            OutCellText(6, 0, 2, 1, "a")
            OutCellText(6, 0, 0, 1, "b")
            OutCellText(6, 0, 0, 1, "c")
            OutCellText(6, 0, 0, 1, "d")
        )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.Add(Sheet({1, 2}, rows));
        kit::Answers answers;
        if (c.stopAfter != 0) answers.breaks = {{kBreakCell, 1, c.stopAfter}};
        Announced s(doc, answers);
        ASSERT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_TRACE(s.trace({kOutCellText}), c.trace);
    }
}

TEST(RowReader, CellOfARowWithoutBlockLeavesTheStreamAtItsLookupStart) {
    // A row without a block after a full one, its cells read in one call:
    // a cell inside the window of ids is looked up from rowStart (where the
    // last cell block ended), one outside it from where the stream stands
    // (the full row's block, where the move to the empty row left it). The
    // host stops after the empty row's second cell, and the stream stands
    // at that cell's lookup start.
    for (int columns : {3, 252}) {
        SCOPED_TRACE(columns);
        std::vector<Cell> full;
        for (int c = 0; c < columns; ++c) full.push_back(TextCell("x" + std::to_string(c)));
        Document doc;
        doc.Add(Sheet(std::vector<uint16_t>(static_cast<size_t>(columns), 4), {Row(full), Row::NoBlock()}));
        const Placed fullRow = FirstOfKind(doc, build::kKindRow);
        Announced s(doc, {.breaks = {{kBreakCell, 1, columns + 2}}});
        s.Read();
        const FilterProc *p = s.proc;
        ASSERT_EQ(p->rowIndex, 2);
        ASSERT_EQ(p->blockId, 0);
        if (columns < kRowIdWindow) {
            EXPECT_EQ(BufferTell(s.stream), p->rowStart);
            EXPECT_GT(p->rowStart, fullRow.end);
        } else {
            EXPECT_EQ(p->rowBase, kRowIdWindow);
            EXPECT_EQ(BufferTell(s.stream), fullRow.position);
        }
    }
}

TEST(RowReader, WiderRowAsksForMoreColumns) {
    Document doc;
    doc.Add(Sheet({1, 2, 3}, {Row{TextCell("a"), TextCell("b"), TextCell("c"), TextCell("d"), TextCell("e")}}));
    Announced s(doc);
    FilterProc *p = s.Internal();
    const uint16_t childIndex = p->childIndex;
    const uint32_t childListPos = p->childListPos;
    p->inRead = 1;
    EXPECT_EQ(ReadCell(p, 1, 1), ReadResult::kExtendColumns);
    EXPECT_EQ(p->extraCount, 2);
    EXPECT_EQ(p->pendingFlag, 1u);
    EXPECT_EQ(p->childIndex, childIndex - 1);
    EXPECT_EQ(p->childListPos, childListPos - 2);
    EXPECT_EQ(p->rowIndex, 0);
    EXPECT_EQ(p->columnCount, 3) << "the section start adds the columns";
    EXPECT_TRACE(s.trace(), "");
}

TEST(RowReader, WiderRecordIsReadWithItsFirstFields) {
    Document doc;
    doc.Add(Base({1, 2, 3}, {TextCell("N")},
                 {Row{TextCell("a"), TextCell("b"), TextCell("c"), TextCell("d"), TextCell("e")},
                  Row{TextCell("f")}}));
    Announced s(doc);
    ASSERT_EQ(s.ReadSection(), kBreakDocument);
    FilterProc *p = s.Internal();
    EXPECT_EQ(p->extraCount, 0);
    EXPECT_EQ(p->pendingFlag, 0u);
    EXPECT_TRACE(s.trace({kOutFieldText}), R"(
        OutFieldText("a", 1, 0)
        OutFieldText("b", 1, 0)
        OutFieldText("c", 1, 0)
        OutFieldText("f", 1, 0)
        OutFieldText(null, 0, 0)
        OutFieldText(null, 0, 0)
    )");
}

}  // namespace
}  // namespace fw3
