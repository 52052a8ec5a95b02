// Entering a table frame: table kind, row list, column count and widths,
// where the readers start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

using build::Document;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::TextCell;
using kit::Base;
using kit::NextOfKind;
using kit::Patch16;
using kit::Sheet;
using kit::Session;

// The widths are single bytes, so memset with this value marks each entry, and one that still
// holds it was not written.
constexpr uint8_t kSentinel = 0xAA;

// Puts the instance on the table frame at `table` as the walker does, with
// fields the entry must overwrite set to other values, and enters it.
FilterProc *Enter(Session &s, const Placed &table) {
    // Returns the session's own instance, so results are read from it while the session lives.
    FilterProc *p = s.Internal();
    p->level = 0;
    p->stackDepth = 0;
    // The child count starts at 0, so a later non-zero count can only come from the entry.
    p->frameStack[0] = FrameLevel{kKindTableFrame, table.position, table.end, 0};
    p->framePos = table.position;
    // These three are set to non-zero values so that a test expecting 0 proves that the entry
    // wrote it.
    p->rowIndex = 7;
    p->linkedCount = 3;
    p->isDatabase = 5;
    std::memset(p->columnWidths, kSentinel, sizeof p->columnWidths);
    // The entry reads on from the current stream position, so the stream must stand at the frame's
    // count field before the call.
    Seek(p, table.position + kOffCount);
    EnterTableFrame(p);
    return p;
}

TEST(TableEntry, SpreadsheetHeaderAndWidths) {
    Document doc;
    Placed table = doc.Add(Sheet({0x0009, 0x010C, 0x0012}, {Row{TextCell("a")}, Row{TextCell("b")}}));
    const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
    Session s(doc.bytes());
    FilterProc *p = Enter(s, table);

    EXPECT_EQ(p->isDatabase, 0);
    EXPECT_EQ(p->frameStack[0].childCount, 2);
    EXPECT_EQ(p->childListPos, table.position + 98);
    EXPECT_EQ(p->rowIndex, 0);
    EXPECT_EQ(p->linkedCount, 0);
    EXPECT_EQ(p->columnCount, 3);
    EXPECT_EQ(p->columnCount2, 3);
    EXPECT_EQ(p->columnWidths[0], 9);
    EXPECT_EQ(p->columnWidths[1], 12);  // the high byte of 0x010C is dropped
    EXPECT_EQ(p->columnWidths[2], 18);
    EXPECT_EQ(p->columnWidths[3], kSentinel) << "entries beyond the count are not written";
    // `rowStart` and the stream position differ here: the rows are to be looked up from the start
    // of the column block, while reading has already passed its end.
    EXPECT_EQ(p->rowStart, columns.position);
    EXPECT_EQ(Tell(p), columns.end) << "the stream stays at the block after the column block";
}

TEST(TableEntry, Bit3OfTheFlagsMarksADatabase) {
    struct Case {
        uint8_t flags;
        uint8_t isDatabase;
    };
    // 0x08 has only bit 3 set and 0xF7 has all the others, so no other bit counts. The stored
    // value is 1 and not the masked 0x08.
    for (Case c : {Case{0x08, 1}, Case{0xF7, 0}, Case{0xFF, 1}, Case{0x00, 0}}) {
        SCOPED_TRACE(int{c.flags});
        Document doc;
        Spreadsheet sheet = Sheet({4}, {Row{TextCell("a")}});
        sheet.flags = c.flags;
        Placed table = doc.Add(sheet);
        Session s(doc.bytes());
        EXPECT_EQ(Enter(s, table)->isDatabase, c.isDatabase);
    }
}

TEST(TableEntry, SameIdOfAnotherKindBeforeTheColumnBlockIsPassedOver) {
    Document doc;
    Placed table = doc.Add(Sheet({5, 6}, {Row{TextCell("a")}}));
    const Placed name = NextOfKind(doc, table, build::kKindName);
    const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
    // The decoy must lie before the real column block. Otherwise the lookup would end before
    // reaching it and the test would prove nothing.
    ASSERT_LT(name.position, columns.position);
    // The name block between the table and its column block takes the column
    // block's id and the kind of a link list.
    std::vector<uint8_t> bytes = doc.bytes();
    Patch16(bytes, name.position + kOffId, columns.id);
    bytes[name.position + kOffKind] = kKindLinkList;
    Session s(bytes);
    FilterProc *p = Enter(s, table);
    // Count and widths come from the real block, so the lookup compares kind as well as id and
    // carries on after a half match.
    EXPECT_EQ(p->columnCount, 2);
    EXPECT_EQ(p->columnWidths[0], 5);
    EXPECT_EQ(p->columnWidths[1], 6);
    EXPECT_EQ(p->rowStart, columns.position);
}

TEST(TableEntry, AtMost500WidthsAreStored) {
    std::vector<uint16_t> widths;
    // The widths run from 1 to 200 and so fit a byte; dropping the high byte changes none of them.
    for (int i = 0; i < 600; ++i) widths.push_back(static_cast<uint16_t>(i % 200 + 1));
    Document doc;
    Placed table = doc.Add(Sheet(widths, {Row{TextCell("a")}}));
    Session s(doc.bytes());
    FilterProc *p = Enter(s, table);
    // The count stays at 600 though only 500 widths are kept, so code that indexes `columnWidths`
    // by column must check against kColumnWidthCount and not against this count.
    EXPECT_EQ(p->columnCount, 600);
    EXPECT_EQ(p->columnCount2, 600);
    for (int i = 0; i < kColumnWidthCount; ++i) ASSERT_EQ(p->columnWidths[i], i % 200 + 1) << i;
    // The field after the widths is untouched.
    EXPECT_EQ(p->customTabs, 0u);
}

TEST(TableEntry, ColumnCountOfZeroOrLessReadsNoWidth) {
    for (int16_t count : {int16_t{0}, int16_t{-5}}) {
        SCOPED_TRACE(count);
        Document doc;
        Spreadsheet sheet = Sheet({7, 8}, {Row{TextCell("a")}});
        // Two widths remain in the file, so it is the count alone that keeps them from being read.
        sheet.columnCount = count;
        Placed table = doc.Add(sheet);
        Session s(doc.bytes());
        FilterProc *p = Enter(s, table);
        // A negative count is stored as it is and not raised to 0, so later code has to cope with
        // values below zero.
        EXPECT_EQ(p->columnCount, count);
        EXPECT_EQ(p->columnCount2, count);
        EXPECT_EQ(p->columnWidths[0], kSentinel);
    }
}

TEST(TableEntry, DatabaseStartsAtTheNamesRecord) {
    Document doc;
    // The row list of a database begins with the record that holds the field names, so one data
    // record gives a child count of 2.
    Placed table = doc.Add(Base({10, 11}, {TextCell("Name"), TextCell("Town")}, {Row{TextCell("a"), TextCell("b")}}));
    const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
    const Placed names = NextOfKind(doc, columns, build::kKindRow);
    Session s(doc.bytes());
    FilterProc *p = Enter(s, table);
    EXPECT_EQ(p->isDatabase, 1);
    EXPECT_EQ(p->frameStack[0].childCount, 2);
    EXPECT_EQ(p->columnCount, 2);
    // For a spreadsheet this is the column block. For a database the entry goes one lookup
    // further, and both `rowStart` and the stream end up at the names record.
    EXPECT_EQ(p->rowStart, names.position);
    EXPECT_EQ(Tell(p), names.position);
}

// Blocks the entry looks up that are not in the file: the lookups end at the
// end of the file and the reading goes on from inside it.
TEST(TableEntry, MissingColumnBlockLeavesNoColumns) {
    // Both kinds lose their column block, but only the database has a second lookup to make
    // afterwards, so the two end in different places.
    for (bool database : {false, true}) {
        SCOPED_TRACE(database);
        Document doc;
        Placed table = database ? doc.Add(Base({3, 4}, {TextCell("N")}, {Row{TextCell("a")}}))
                                : doc.Add(Sheet({3, 4}, {Row{TextCell("a")}}));
        const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
        std::vector<uint8_t> bytes = doc.bytes();
        bytes[columns.position + kOffKind] = build::kKindFiller;  // its id alone does not match
        Session s(bytes);
        FilterProc *p = Enter(s, table);
        EXPECT_EQ(p->columnCount, 0);
        EXPECT_EQ(p->columnCount2, 0);
        EXPECT_EQ(p->columnWidths[0], kSentinel);
        if (database) {
            // Positions taken from `doc` still hold for the patched bytes, because the patch
            // changes a value and no lengths.
            const Placed names = NextOfKind(doc, columns, build::kKindRow);
            EXPECT_EQ(p->rowStart, names.position) << "the names record is looked up from the table's end";
            EXPECT_EQ(p->frameStack[0].childCount, 2);
        } else {
            // With nothing found, the entry falls back to the end of the table frame, the last
            // place known to be good, and not to the end of the file where the search stopped.
            EXPECT_EQ(p->rowStart, table.end);
            EXPECT_EQ(Tell(p), table.end);
        }
    }
}

TEST(TableEntry, MissingNamesRecordLeavesNoRecords) {
    Document doc;
    Placed table = doc.Add(Base({3}, {TextCell("N")}, {Row{TextCell("a")}}));
    const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
    const Placed names = NextOfKind(doc, columns, build::kKindRow);
    std::vector<uint8_t> bytes = doc.bytes();
    // The list still names the old id, so the lookup runs through the file without a match.
    Patch16(bytes, names.position + kOffId, 0x7770);
    Session s(bytes);
    FilterProc *p = Enter(s, table);
    // A names record that is listed but not found clears the child count, so no record will be
    // read. The columns found before it are kept.
    EXPECT_EQ(p->frameStack[0].childCount, 0);
    EXPECT_EQ(p->columnCount, 1);
    EXPECT_EQ(p->rowStart, columns.end);
    EXPECT_EQ(Tell(p), columns.end);
}

TEST(TableEntry, NamesIdZeroIsNoNamesRecord) {
    Document doc;
    Placed table = doc.Add(Base({3}, {TextCell("N")}, {Row{TextCell("a")}}));
    const Placed columns = NextOfKind(doc, table, kKindColumnDescription);
    std::vector<uint8_t> bytes = doc.bytes();
    // The first id in the row list is that of the names record. Zero there means that no lookup is
    // made, unlike an id that is looked up and not found.
    Patch16(bytes, table.position + kOffRowList, 0);
    // A block with id 0 further on (the names record's cell) must not be
    // taken for the names record.
    const Placed cell = NextOfKind(doc, columns, build::kKindTextCell);
    Patch16(bytes, cell.position + kOffId, 0);
    Session s(bytes);
    FilterProc *p = Enter(s, table);
    // The count still includes the names entry. Only a failed lookup clears it, so an id of 0
    // costs the names but not the records.
    EXPECT_EQ(p->frameStack[0].childCount, 2) << "the records are kept";
    EXPECT_EQ(p->rowStart, columns.end);
}

}  // namespace
}  // namespace fw3
