// Restored counts are checked against the blocks of the document. A save
// block comes back from the host as any bytes: a table's row count, its
// column count, a pending column extension, the current row's id, a
// container's child count or a word frame's text bounds that the file does
// not back would have the readers emit rows and cells the table never had
// (a garbage block once made one read of a 64 KB database call the host 150
// million times). A return to such a place fails VwStreamSeek, and the reads
// after it, with or without the seek, do no more than a reading of the
// document from its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/restore_check.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

using build::Container;
using build::Document;
using build::EmptyCell;
using build::Row;
using build::TextCell;
using kit::Session;

// Output calls of the table readers and of the table announcements.
int TableCalls(const Session &s, size_t from = 0) {
    int n = 0;
    const std::vector<kit::Call> &calls = s.host.calls();
    for (size_t k = from; k < calls.size(); ++k) {
        switch (calls[k].routine) {
            case kOutCellText:
            case kOutCellEmpty:
            case kOutFieldText:
            case kOutFieldEmpty:
            case kOutColumnInfo:
            case kOutFieldInfo:
            case kOutChar: ++n; break;
            default: break;
        }
    }
    return n;
}

// A word frame, then a spreadsheet of three columns and six rows (one of
// them with no block, one with an empty cell), then a database of two
// fields and five records, then a container holding a word frame and a
// spreadsheet.
Document Tables() {
    Document doc;
    doc.Add(kit::Word(0x0201, "ab"));
    std::vector<Row> rows;
    for (int r = 0; r < 6; ++r) rows.push_back(Row{TextCell("a" + std::to_string(r)), EmptyCell(), TextCell("c")});
    rows[3] = Row::NoBlock();
    doc.Add(kit::Sheet({6, 7, 8}, rows));
    std::vector<Row> records;
    for (int r = 0; r < 5; ++r) records.push_back(Row{TextCell("n" + std::to_string(r)), TextCell("v")});
    doc.Add(kit::Base({9, 9}, {TextCell("Name"), TextCell("Value")}, records));
    doc.Add(Container{.id = 0x0300,
                      .children = {kit::Word(0x0301, "w"), kit::Sheet({4, 4}, {Row{TextCell("x"), TextCell("y")}})}});
    return doc;
}

// A place's two blocks, changed through the record they are copied from.
kit::Place Changed(const kit::Place &place, const std::function<void(FilterProc &)> &change) {
    FilterProc f{};
    std::memcpy(&f, place.streamData.data(), VW_STREAM_DATA_SIZE);
    std::memcpy(reinterpret_cast<uint8_t *>(&f) + VW_STREAM_DATA_SIZE, place.sectionData.data(), VW_SECTION_DATA_SIZE);
    change(f);
    kit::Place out = place;
    std::memcpy(out.streamData.data(), &f, VW_STREAM_DATA_SIZE);
    std::memcpy(out.sectionData.data(), reinterpret_cast<uint8_t *>(&f) + VW_STREAM_DATA_SIZE, VW_SECTION_DATA_SIZE);
    return out;
}

FrameLevel &Innermost(FilterProc &f) { return f.frameStack[f.stackDepth < kFrameStackSize ? f.stackDepth : 0]; }

struct Damage {
    const char *name;
    // Which places it applies to: the innermost frame's kind, and for a
    // table whether it is a database (-1: either).
    uint8_t kind;
    int database;
    std::function<void(FilterProc &)> change;
    // A return may take it from the file again (the path is rebuilt from
    // the frames' blocks) instead of failing.
    bool rebuilt = false;
};

const std::vector<Damage> &Damages() {
    static const std::vector<Damage> damages = {
        {"rows", kKindTableFrame, -1, [](FilterProc &f) { Innermost(f).childCount = 7741; }},
        {"columns", kKindTableFrame, -1, [](FilterProc &f) { f.columnCount = 19873; }},
        {"rows and columns", kKindTableFrame, -1,
         [](FilterProc &f) {
             Innermost(f).childCount = 7741;
             f.columnCount = 19873;
         }},
        {"fewer columns than the table has", kKindTableFrame, -1, [](FilterProc &f) { f.columnCount = 1; }},
        {"stored column count", kKindTableFrame, -1, [](FilterProc &f) { f.columnCount2 = 19873; }},
        {"an extension no row asks for", kKindTableFrame, 0,
         [](FilterProc &f) {
             f.pendingFlag = 1;
             f.extraCount = 30000;
         }},
        {"a row id that is not the row's", kKindTableFrame, -1,
         [](FilterProc &f) {
             if (f.blockId == 0) f.rowPos += 16;
             f.blockId = 0x7777;
         }},
        {"a database read as a spreadsheet", kKindTableFrame, 1, [](FilterProc &f) { f.isDatabase = 0; }},
        {"the container's child count", kKindTableFrame, -1,
         [](FilterProc &f) {
             if (f.stackDepth > 0) f.frameStack[0].childCount = 5000;
         }},
        {"text bounds", kKindWordFrame, -1,
         [](FilterProc &f) {
             f.textStart = 16;
             f.textEnd = 0x7FFFFFF0u;
         }},
        // Each bound is checked, the end as much as the start.
        {"the text end alone", kKindWordFrame, -1, [](FilterProc &f) { f.textEnd = 0x7FFFFFF0u; }},
        // The kind chooses the reader of its level.
        {"the outer frame's kind", kKindTableFrame, -1, [](FilterProc &f) { f.frameStack[0].kind = kKindWordFrame; },
         true},
        {"the outer frame's kind", kKindWordFrame, -1, [](FilterProc &f) { f.frameStack[0].kind = kKindTableFrame; },
         true},
    };
    return damages;
}

bool Applies(const Damage &d, const kit::Place &place) {
    FilterProc f{};
    std::memcpy(&f, place.streamData.data(), VW_STREAM_DATA_SIZE);
    std::memcpy(reinterpret_cast<uint8_t *>(&f) + VW_STREAM_DATA_SIZE, place.sectionData.data(), VW_SECTION_DATA_SIZE);
    if (Innermost(f).kind != d.kind) return false;
    if (std::string(d.name) == "the container's child count" && f.stackDepth == 0) return false;
    // Before the section start the current row is the previous table's,
    // whatever it is.
    if (std::string(d.name) == "a row id that is not the row's" && f.childIndex == 0) return false;
    return d.database < 0 || (f.isDatabase != 0) == (d.database == 1);
}

// Every place of a reading of Tables() that stops everywhere, changed by
// every damage that applies to it, put back in the instance that read the
// document (with VwStreamSeek, and without), and read on to the end.
TEST(RestoredCounts, ImpossiblePlacesFailTheSeekAndReadNoMoreThanTheDocument) {
    const Document doc = Tables();
    Session first(doc.bytes());
    const kit::Reading reading = kit::ReadRemembering(first, kit::StopEverywhere());
    ASSERT_TRUE(reading.ended);
    const int whole = TableCalls(first);
    std::vector<int> applied(Damages().size());
    for (size_t n = 0; n < Damages().size(); ++n) {
        const Damage &d = Damages()[n];
        for (const kit::Place &place : reading.places) {
            if (!Applies(d, place)) continue;
            ++applied[n];
            for (bool seek : {true, false}) {
                SCOPED_TRACE(std::string(d.name) + ", place after read " + std::to_string(place.reads) +
                             (seek ? "" : ", put back without VwStreamSeek"));
                Session s(doc.bytes());
                ASSERT_TRUE(kit::ReadUpTo(s, kit::StopEverywhere(), place.reads));
                const kit::Place bad = Changed(place, d.change);
                const size_t before = s.host.calls().size();
                kit::Resumed r;
                if (seek) {
                    r = kit::ResumeAt(s, bad, kit::StopEverywhere(), 200);
                    if (!d.rebuilt) {
                        EXPECT_EQ(r.seekStatus, kSeekFailed);
                    }
                } else {
                    s.api.SetData(bad.streamData.data(), s.proc);
                    s.api.SetSectionData(bad.sectionData.data(), s.proc);
                    s.host.breakAnswer = kit::StopEverywhere();
                    int reads = 0;
                    if (place.kind == kit::PlaceKind::kSection) s.Section();
                    while (s.host.Breaks(kBreakDocument) == 0 && reads++ < 200) {
                        const uint16_t end = s.ReadSection(200);
                        if (end == kBreakSection) s.Section();
                    }
                    r.ended = s.host.Breaks(kBreakDocument) > 0;
                }
                EXPECT_TRUE(r.ended);
                EXPECT_LE(TableCalls(s, before), whole);
            }
        }
    }
    for (size_t n = 0; n < Damages().size(); ++n) EXPECT_GT(applied[n], 0) << Damages()[n].name;
}

TEST(RestoredCounts, DamagedPlaceInATableReadsWhatTheTableHolds) {
    // The place right after the database's section start; its row count and
    // column count come back garbage. After the failed seek the read gives
    // the database's five records of two fields, as the first reading did.
    Document doc;
    std::vector<Row> records;
    for (int r = 0; r < 5; ++r) records.push_back(Row{TextCell("n"), TextCell("v")});
    doc.Add(kit::Base({9, 9}, {TextCell("Name"), TextCell("Value")}, records));
    kit::Announced s(doc);
    s.api.StreamTell(s.stream, s.proc);
    kit::Place place;
    place.streamData.resize(VW_STREAM_DATA_SIZE);
    place.sectionData.resize(VW_SECTION_DATA_SIZE);
    s.api.GetData(place.streamData.data(), s.proc);
    s.api.GetSectionData(place.sectionData.data(), s.proc);
    const kit::Place bad = Changed(place, [](FilterProc &f) {
        Innermost(f).childCount = 7741;
        f.columnCount = 19873;
    });
    s.api.SetData(bad.streamData.data(), s.proc);
    s.api.SetSectionData(bad.sectionData.data(), s.proc);
    EXPECT_EQ(s.api.StreamSeek(s.stream, s.proc), kSeekFailed);
    EXPECT_EQ(s.proc->columnCount, 2);
    EXPECT_EQ(s.ReadSection(10), kBreakDocument);
    EXPECT_EQ(s.host.Count(kOutFieldText), 10);
    EXPECT_EQ(s.host.Breaks(kBreakRecord), 5);
}

TEST(RestoredCounts, ExtendedColumnsComeBack) {
    // Columns that a wide row added are as possible as the table's own: the
    // places after the extension come back, and read on as before.
    Document doc;
    doc.Add(kit::Sheet({5, 5}, {Row{TextCell("a"), TextCell("b")},
                                Row{TextCell("c"), TextCell("d"), TextCell("e"), TextCell("f")},
                                Row{TextCell("g")}, Row::NoBlock(),
                                Row{TextCell("h"), TextCell("i"), TextCell("j")}}));
    const kit::RestoreCheck check = kit::CheckRestores(doc.bytes(), kit::StopEverywhere());
    EXPECT_GT(check.places(kit::PlaceKind::kCell), 10);
    EXPECT_TRUE(check.faults.empty()) << check.Report();
}

TEST(RestoredCounts, PlacesBetweenTablesComeBack) {
    // At the section break before a table, the current row is still the
    // previous table's last (the section start takes the new table's
    // first), and a column extension that was announced leaves its flag:
    // the places there are the filter's own, and come back.
    Document doc;
    doc.Add(kit::Sheet({6, 6}, {Row{TextCell("a"), TextCell("b")}, Row{TextCell("c"), TextCell("d"), TextCell("e")}}));
    doc.Add(kit::Base({8, 8}, {TextCell("Name"), TextCell("City")}, {Row{TextCell("n"), TextCell("c")}}));
    doc.Add(kit::Sheet({4}, {Row{TextCell("x")}}));
    doc.Add(kit::Word(0x0201, "z"));
    for (const kit::BreakPolicy &policy : {kit::StopEverywhere(), kit::StopAtParagraphs(), kit::StopNowhere()}) {
        const kit::RestoreCheck check = kit::CheckRestores(doc.bytes(), policy);
        EXPECT_GE(check.places(kit::PlaceKind::kSection), 4);
        EXPECT_TRUE(check.faults.empty()) << check.Report();
    }
}

TEST(RestoredCounts, PendingExtensionComesBackWithTheColumnsItAsksFor) {
    // A place between the read that found a row of 300 cells in a table of
    // 3 columns and the announcement of the columns it adds, put back in
    // an instance that has only opened the document: the columns come, and
    // the 200 rows of 300 empty cells after it are read as the document
    // declares them, within the counting builds' bound.
    std::vector<Row> rows = {Row{TextCell("a")}, Row(std::vector<build::Cell>(300, EmptyCell()))};
    for (int r = 0; r < 200; ++r) rows.push_back(Row::NoBlock());
    Document doc;
    doc.Add(kit::Sheet({4, 4, 4}, rows));
    const kit::RestoreCheck check = kit::CheckRestores(doc.bytes(), kit::StopNowhere());
    EXPECT_EQ(check.places(kit::PlaceKind::kSection), 1);
    EXPECT_TRUE(check.faults.empty()) << check.Report();
}

TEST(RestoredCounts, PlaceAfterTheHostReadRecordsByItselfComesBack) {
    // A host that read database records by itself in the middle of a
    // spreadsheet leaves the instance set for records (isDatabase, the
    // record's block as the current row, one more id taken for each): a
    // place taken then is one the filter made, and comes back.
    Document doc;
    doc.Add(kit::Base({9, 9}, {TextCell("Name"), TextCell("Value")},
                      {Row{TextCell("n1"), TextCell("v1")}, Row{TextCell("n2"), TextCell("v2")}}));
    doc.Add(kit::Sheet({6, 6, 6}, {Row{TextCell("a"), TextCell("b"), TextCell("c")}, Row{TextCell("d")}}));
    Session s(doc.bytes());
    s.host.breakAnswer = kit::StopEverywhere();
    ASSERT_EQ(s.Open(), 0);
    s.Section();
    ASSERT_EQ(s.ReadSection(10), kBreakSection);
    ASSERT_FALSE(s.host.calls().empty());
    uint32_t record = 0;
    for (const kit::Call &c : s.host.calls())
        if (c.routine == kOutBreak && c.args[0] == kBreakRecord) record = static_cast<uint32_t>(c.args[1]);
    s.Section();
    s.Read();  // the spreadsheet's first cell
    for (int k = 0; k < 3; ++k) s.api.StreamReadRecord(s.stream, record, s.proc);
    s.api.StreamTell(s.stream, s.proc);
    std::vector<uint8_t> streamData(VW_STREAM_DATA_SIZE), sectionData(VW_SECTION_DATA_SIZE);
    s.api.GetData(streamData.data(), s.proc);
    s.api.GetSectionData(sectionData.data(), s.proc);
    s.api.SetData(streamData.data(), s.proc);
    s.api.SetSectionData(sectionData.data(), s.proc);
    EXPECT_EQ(s.api.StreamSeek(s.stream, s.proc), 0);
}

#if defined(FW3_COUNT_WORK)
// The counting builds' bound on output calls holds a read to the grid the
// document declares: the read of a 64 KB database with the garbage counts
// of the example above, let through without a check, is stopped long
// before its 150 million calls, while the database's own counts read it
// whole within the bound.
TEST(RestoredCountsDeathTest, TheCallBoundStopsAReadOfCountsTheTableDoesNotDeclare) {
    std::vector<Row> records;
    for (int r = 0; r < 1000; ++r) records.push_back(Row{TextCell("name"), TextCell("town"), TextCell("1")});
    Document doc;
    doc.Add(kit::Base({9, 9, 9}, {TextCell("Name"), TextCell("Town"), TextCell("N")}, records));
    ASSERT_GT(doc.bytes().size(), 60000u);
    auto read = [&](bool garbage) {
        kit::Announced s(doc);
        FilterProc *p = s.Internal();
        for (int16_t n = 1; n <= kRoutineSlotCount; ++n) s.api.SetSoRtn(n, nullptr, p);  // do-nothing routines
        if (garbage) {
            Innermost(*p).childCount = 7741;
            p->columnCount = 19873;
        }
        WorkScope call(s.stream);
        p->inRead = 1;
        p->level = 0;
        ReadDatabase(p);
        return p->childIndex;
    };
    EXPECT_EQ(read(false), 1002);
    EXPECT_DEATH(read(true), "call bound exceeded");
}
#endif

}  // namespace
}  // namespace fw3
