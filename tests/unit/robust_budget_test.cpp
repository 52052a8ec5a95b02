// Lists that name the same blocks over and over, or blocks the file does not
// hold. Each name costs a lookup walked to the end of the file or a window of
// cell ids read again; the lookups and cell ids of one exported call are
// budgeted in proportion to the data seen, so such a file costs work in
// proportion to its size, and a well-formed one reads as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "builder/document.h"
#include "kit/documents.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using build::Block;
using build::Bytes;
using build::Cell;
using build::Document;
using build::EmptyCell;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::TextCell;
using kit::Session;

uint16_t Get16(const Bytes &b, uint32_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// A spreadsheet whose row list holds the first row's id `rows` times.
struct RepeatedRow {
    Bytes bytes;
    Placed table;
    uint32_t rowBlock = 0;
};
RepeatedRow RepeatFirstRow(Document &doc, const Spreadsheet &sheet, int rows) {
    Spreadsheet s = sheet;
    for (int i = 1; i < rows; ++i) s.rows.push_back(Row::NoBlock());
    RepeatedRow r;
    r.table = doc.Add(s);
    return r;
}
void PatchRepeats(RepeatedRow &r, const Document &doc, int rows) {
    r.bytes = doc.bytes();
    const uint16_t first = Get16(r.bytes, r.table.position + 98);
    for (int i = 1; i < rows; ++i) kit::Patch16(r.bytes, r.table.position + 98 + 2 * i, first);
    r.rowBlock = doc.At(first).position;
}

TEST(RobustBudget, RowWhoseCellIsMissingListedAgainAndAgain) {
    // 400 rows naming one row block whose only cell names a block that is
    // not in the file, followed by 800 blocks the lookup steps over.
    constexpr int kRows = 400;
    Document doc;
    RepeatedRow r = RepeatFirstRow(doc, Spreadsheet{.widths = {9}, .rows = {{TextCell("x")}}}, kRows);
    for (int i = 0; i < 800; ++i) doc.Add(Block(build::kKindFiller));
    PatchRepeats(r, doc, kRows);
    kit::Patch16(r.bytes, r.rowBlock + 12, 0x7F00);  // the cell's id names no block

    Session s(r.bytes);
    ASSERT_TRUE(s.ReadAll(1000));
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    // Every row's cell is there, empty, as a missing cell block gives it.
    EXPECT_EQ(s.host.Count(kOutCellEmpty), kRows);
    EXPECT_LE(PeakWork(s), 16 * r.bytes.size() + 4096);
}

TEST(RobustBudget, WideRowListedAgainAndAgain) {
    // 600 rows naming one row of 250 cells without blocks: the same cells
    // come out, without the row's ids being read 600 times.
    constexpr int kRows = 600;
    constexpr int kCells = 250;
    Document doc;
    Spreadsheet sheet{.widths = std::vector<uint16_t>(kCells, 4), .rows = {Row(std::vector<Cell>(kCells, EmptyCell()))}};
    RepeatedRow r = RepeatFirstRow(doc, sheet, kRows);
    PatchRepeats(r, doc, kRows);

    Session s(r.bytes);
    ASSERT_TRUE(s.ReadAll(1000));
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    EXPECT_EQ(s.host.Count(kOutCellEmpty), kRows * kCells);
    EXPECT_LE(PeakWork(s), 16 * r.bytes.size() + 4096);
}

TEST(RobustBudget, WellFormedTablesReadAsBefore) {
    // Rows of text cells, each found by a short lookup: nothing is cut.
    constexpr int kRows = 300;
    Spreadsheet sheet{.widths = {4, 5, 6}};
    for (int i = 0; i < kRows; ++i) sheet.rows.push_back(Row{TextCell("a"), TextCell("b"), TextCell("c")});
    Document doc;
    doc.Add(sheet);
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll(1000));
    EXPECT_EQ(s.host.Count(kOutCellText), 3 * kRows);
    EXPECT_EQ(s.host.Count(kOutCellEmpty), 0);
}

TEST(RobustBudget, WellFormedRowsOfEmptyCellsReadWhole) {
    // Rows whose cells are all empty: every 2-byte id takes a unit of the
    // budget, the most any well-formed table asks for. Read in one call, all
    // of them come out.
    constexpr int kRows = 40;
    constexpr int kCells = 500;
    Spreadsheet sheet{.widths = std::vector<uint16_t>(kCells, 3)};
    for (int i = 0; i < kRows; ++i) {
        Row row(std::vector<Cell>(kCells, EmptyCell()));
        row.cells.back() = TextCell("z");  // the last cell is found after all the ids
        sheet.rows.push_back(row);
    }
    Document doc;
    doc.Add(sheet);
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll(1000));
    EXPECT_EQ(s.host.Count(kOutCellEmpty), kRows * (kCells - 1));
    EXPECT_EQ(s.host.Count(kOutCellText), kRows);
}

}  // namespace
}  // namespace fw3
