// Lists whose counts promise more ids than the file holds. A child list, a
// row list or a cell-id list that runs past the end of the file reads 0xFEFF
// for every missing id; each of those would cost a lookup walked to the end
// of the file and, read there, a host read of its own. The lists end with the
// file instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using build::Bytes;
using build::Container;
using build::Database;
using build::Document;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::Text;
using build::TextCell;
using build::WordFrame;
using kit::Session;

// The most stream operations any exported call took (counting builds).
// A document read to its end with host reads in proportion to its size:
// each id read past the end of the file would take reads of its own, and
// each lookup of an id the file does not hold ends with a few at the end of
// the file. The ids in the file may each cost a few; the tens of thousands
// beyond it may not.
void ExpectReadInFewReads(Session &s, size_t size) {
    ASSERT_TRUE(s.ReadAll(1000));
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    EXPECT_LT(s.file.Calls("Read"), static_cast<int>(4 * size));
    EXPECT_LE(PeakWork(s), 16 * size + 4096);
}

TEST(RobustLists, ContainerListOf65535IdsEndsWithTheFile) {
    Document doc;
    const Placed c = doc.Add(Container{.children = {WordFrame{.text = Text("one").LineEnd()},
                                                    WordFrame{.text = Text("two").LineEnd()}}});
    Bytes bytes = doc.bytes();
    kit::Patch16(bytes, c.position + 6, 0xFFFF);
    Session s(bytes);
    ExpectReadInFewReads(s, bytes.size());
    EXPECT_EQ(s.host.Count(kOutChar), 8);  // "one ", "two "
}

TEST(RobustLists, DatabaseRowListOf65535IdsEndsWithTheFile) {
    Document doc;
    const Placed t = doc.Add(Database{.widths = {5, 6},
                                      .names = {TextCell("N"), TextCell("M")},
                                      .records = {{TextCell("a"), TextCell("b")}, {TextCell("c"), TextCell("d")}}});
    Bytes bytes = doc.bytes();
    kit::Patch16(bytes, t.position + 6, 0xFFFF);
    Session s(bytes);
    ExpectReadInFewReads(s, bytes.size());
    // The two records first, in list order; whatever the ids after them name
    // is read up to the end of the file, not 65534 times.
    const auto &calls = s.host.calls();
    std::vector<std::string> fields;
    for (const auto &call : calls)
        if (call.routine == kOutFieldText && !call.data.empty()) fields.emplace_back(call.data.begin(), call.data.end());
    ASSERT_GE(fields.size(), 4u);
    EXPECT_EQ(fields[0].substr(0, 1), "a");
    EXPECT_EQ(fields[3].substr(0, 1), "d");
    EXPECT_LT(s.host.Breaks(kBreakRecord), 200);
}

TEST(RobustLists, SpreadsheetRowListOf65535IdsEndsWithTheFile) {
    Document doc;
    const Placed t = doc.Add(Spreadsheet{.widths = {5}, .rows = {{TextCell("a")}, {TextCell("b")}}});
    Bytes bytes = doc.bytes();
    kit::Patch16(bytes, t.position + 6, 0xFFFF);
    Session s(bytes);
    ExpectReadInFewReads(s, bytes.size());
    EXPECT_LT(s.host.Breaks(kBreakCell), 200);
}

// A row list that names one row over and over, the row's cell a long text:
// each name reads the row again, and its text with it, for a few units of
// the lookup budget each. The texts take the budget too, so the read stays
// within the work bound (the counting build stops a call beyond it), the
// text whole while the budget lasts.
TEST(RobustLists, OneRowNamedOverAndOverReadsItsTextWithinTheBudget) {
    for (const int rows : {250, 1500}) {
        SCOPED_TRACE(rows);
        Document doc;
        std::vector<Row> list{Row{TextCell(std::string(2500, 'x'))}};
        for (int r = 1; r < rows; ++r) list.push_back(Row{build::EmptyCell()});
        const Placed t = doc.Add(Spreadsheet{.widths = {5}, .rows = list});
        Bytes bytes = doc.bytes();
        const uint16_t first = static_cast<uint16_t>(bytes[t.position + kOffRowList] |
                                                     bytes[t.position + kOffRowList + 1] << 8);
        for (int r = 1; r < rows; ++r) kit::Patch16(bytes, t.position + kOffRowList + 2u * r, first);
        Session s(bytes);
        ExpectReadInFewReads(s, bytes.size());
        int whole = 0;
        for (const auto &call : s.host.calls())
            // (the characters a cell hands on, the rest of the text read past)
            whole += call.routine == kOutCellText && call.data.size() == sizeof(CellTextRecord) + kTextBufSize - 1;
        EXPECT_GE(whole, 10);
    }
}

TEST(RobustLists, NamesRecordOf32767CellIdsEndsWithTheFile) {
    // The names record and its cells are the last blocks of the file; its
    // cell count promises 32767 ids.
    Document doc;
    const Placed t = doc.Add(Database{.widths = {5, 6}, .names = {TextCell("Name"), TextCell("Town")}, .records = {}});
    Bytes bytes = doc.bytes();
    const Placed *names = nullptr;
    for (const Placed &b : doc.blocks())
        if (b.position > t.position && b.kind == build::kKindRow) names = &b;
    ASSERT_NE(names, nullptr);
    kit::Patch16(bytes, names->position + 6, 0x7FFF);
    Session s(bytes);
    ExpectReadInFewReads(s, bytes.size());
    EXPECT_LT(s.host.Count(kOutFieldInfo), 200);
}

}  // namespace
}  // namespace fw3
