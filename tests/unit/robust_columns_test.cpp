// Column counts that the column-description block cannot back. The block
// holds one width entry per column; a count of 32767 in a block with room for
// two entries would make every record of a database 32767 fields long (and
// every spreadsheet row 32767 cells), each read and handed to the host, for a
// file of a few hundred bytes. The count is cut to the entries the block has
// room for.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "builder/document.h"
#include "kit/session.h"

namespace fw3 {
namespace {

using build::Database;
using build::Document;
using build::Row;
using build::Spreadsheet;
using build::TextCell;
using kit::Session;

TEST(RobustColumns, DatabaseFieldCountBeyondItsBlock) {
    constexpr int kRecords = 100;
    Database base{.widths = {9, 12}, .names = {TextCell("Name"), TextCell("Town")}, .fieldCount = 32767};
    for (int i = 0; i < kRecords; ++i) base.records.push_back(Row::NoBlock());
    Document doc;
    doc.Add(base);
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll(100));
    // The block is one unit long: room for two width entries.
    EXPECT_EQ(s.host.Count(kOutFieldInfo), 2);
    EXPECT_EQ(s.host.Count(kOutFieldText), 2 * kRecords);
    EXPECT_EQ(s.host.Breaks(kBreakRecord), kRecords);
}

TEST(RobustColumns, SpreadsheetColumnCountBeyondItsBlock) {
    Document doc;
    doc.Add(Spreadsheet{.widths = {9, 12, 15}, .rows = {{TextCell("a")}, Row::NoBlock()}, .columnCount = 32767});
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll(100));
    // Three entries take the block to 18 bytes, two units: room for ten.
    EXPECT_EQ(s.host.Count(kOutColumnInfo), 10);
    EXPECT_EQ(s.host.Count(kOutCellText) + s.host.Count(kOutCellEmpty), 2 * 10);
}

TEST(RobustColumns, CountsTheBlockBacksAreKept) {
    Document doc;
    std::vector<uint16_t> widths(600, 7);
    doc.Add(Spreadsheet{.widths = widths, .rows = {{TextCell("a")}}});
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll(100));
    EXPECT_EQ(s.host.Count(kOutColumnInfo), 600);
}

}  // namespace
}  // namespace fw3
