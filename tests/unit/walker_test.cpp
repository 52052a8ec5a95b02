// The frame walker and the opening of a document: the file-information
// record, the walk over blocks that carry nothing, link lists and linked
// text frames, the descent into containers, and the visit list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "document/path.h"
#include "walk/walker.h"
#include "kit/documents.h"
#include "kit/expect.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "text/text.h"

namespace fw3 {
namespace {

using build::Block;
using build::Container;
using build::Document;
using build::Frame;
using build::LinkedText;
using build::LinkList;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::Text;
using build::TextCell;
using build::WordFrame;
using kit::Opened;
using kit::Patch16;
using kit::Word;
using kit::Session;

// The id decides whether the top-level walk enters the frame: it must be in the latest link list,
// and ids below 256 are not taken into that list.
LinkedText Linked(uint16_t id, const char *chars = "l") {
    LinkedText l;
    l.id = id;
    l.text = Text(chars).LineEnd();
    return l;
}

// Runs the next-frame search from `position` at the top level, as the read
// dispatch does after a frame has ended.
ReadResult SearchFrom(Session &s, uint32_t position) {
    // The stack depth and level are reset but the visit list and the linked ids are kept, so a
    // search can follow Open() or another search and still see what those left.
    FilterProc *p = s.Internal();
    p->stackDepth = 0;
    p->level = 0;
    Seek(p, position);
    return NextFrame(p);
}

// ---- Opening a document ----

TEST(StreamOpen, EntersTheFirstFrame) {
    Document doc(2);
    doc.Add(Block(kKindColumnDescription));
    const Placed word = doc.Add(Word());
    // Document(2) puts the first block at unit 2, which is byte 32 with 16-byte units. The column
    // description takes one unit, so the word frame starts at 48.
    ASSERT_EQ(word.position, 48u);
    Session s(doc.bytes());
    EXPECT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->frameStack[0].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[0].start, 48u);
    EXPECT_EQ(p->frameStack[0].end, word.end);
    EXPECT_EQ(p->framePos, 48u);
    EXPECT_EQ(p->rowPos, 32u);  // the first block, where the walk began
    EXPECT_EQ(p->frameId, word.id);
    EXPECT_EQ(p->frameKind, kKindWordFrame);
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(p->visitList[0].id, word.id);
    EXPECT_EQ(p->visitList[0].position, 48u);
    EXPECT_EQ(BufferTell(s.stream), p->textStart);
    EXPECT_EQ(p->textStart, 48u + kOffChildList);
}

TEST(StreamOpen, FillsTheFileInformationRecord) {
    // Without a frame the open finds nothing to enter, but the record must be filled in that case
    // too.
    for (bool withFrame : {true, false}) {
        SCOPED_TRACE(withFrame);
        Document doc;
        if (withFrame) doc.Add(Word());
        Session s(doc.bytes());
        VwFileInfo info;
        std::memset(&info, 0xAA, sizeof info);
        s.api.StreamOpen(s.stream, 0, 0, &info, s.proc);
        EXPECT_EQ(info.typeCode, 122);
        EXPECT_EQ(info.version, 1);
        EXPECT_EQ(std::memcmp(info.name, "Framework III \0", 15), 0);
        // Nothing is written after the 19 bytes of the record.
        const auto *raw = reinterpret_cast<const uint8_t *>(&info);
        for (size_t i = 19; i < sizeof info; ++i) EXPECT_EQ(raw[i], 0xAA) << i;
    }
}

TEST(StreamOpen, ResetsTheWalk) {
    Document doc;
    doc.Add(Word());
    Session s(doc.bytes());
    FilterProc *p = s.proc;
    // The fields are given values that differ from the ones checked after Open(). That includes
    // enteredFrame, which starts at 0 here because opening sets it to 1.
    p->pendingFlag = 1;
    p->charAttrs = 7;
    p->visitCount = 5;
    p->rowBase = 250;
    p->stackDepth = 3;
    p->linkedCount = 4;
    p->level = 2;
    p->linkedHit = 1;
    p->enteredFrame = 0;
    p->inRead = 1;
    // Entry 5 lies above the depth this document reaches. The walk goes by stackDepth, so old
    // entries above it need no clearing and are expected to keep their values.
    p->frameStack[5] = FrameLevel{kKindTableFrame, 1, 2, 3};
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(p->pendingFlag, 0u);
    EXPECT_EQ(p->charAttrs, 0);
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(p->rowBase, 0);
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->linkedCount, 0);
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(p->linkedHit, 0u);
    EXPECT_EQ(p->enteredFrame, 1u);
    EXPECT_EQ(p->inRead, 0u);
    // Stale entries are left as they were.
    EXPECT_EQ(p->frameStack[5].kind, kKindTableFrame);
    EXPECT_EQ(p->frameStack[5].end, 2u);
}

TEST(StreamOpen, FilesWithoutAFrame) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    auto doc = [](auto add) {
        Document d;
        add(d);
        return d.bytes();
    };
    // The frame starts at byte 16 and the file is cut to 20 bytes, so the walk meets a block whose
    // header it can read in part but not in full.
    std::vector<uint8_t> cutHeader = doc([](Document &d) { d.Add(Word()); });
    cutHeader.resize(16 + 4);  // length and id of the frame, no byte 4
    std::vector<uint8_t> beyond = {0x40, 0x00};  // the first block at 1024
    const Case cases[] = {
        {"empty file", {}},
        {"one byte", {0x01}},
        {"first block beyond the end", beyond},
        {"header cut before its byte 4", cutHeader},
        {"kinds 20, 33 and 255", doc([](Document &d) {
             d.Add(Block(kKindColumnDescription));
             d.Add(Block(build::kKindFiller));
             d.Add(Block(255));
             d.Add(Block(kKindColumnDescription).Size(40));
         })},
        {"unlisted linked text frames", doc([](Document &d) {
             // The first 0x0400 comes before a list exists, the second after a list that names
             // just 0x0500, so neither is entered.
             d.Add(Linked(0x0400));
             d.Add(LinkList{{0x0500}});
             d.Add(Linked(0x0400));
         })},
        {"blocks of length 0", doc([](Document &d) {
             // A length of 0 still has to move the walk on, or it would stay on this block and not
             // return.
             d.Add(Block(build::kKindFiller).Length(0));
             d.Add(Block(build::kKindFiller).Length(0));
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.bytes);
        EXPECT_EQ(s.Open(), VW_STREAM_OPEN_NO_FRAME);
        EXPECT_EQ(s.proc->visitCount, 0);
        EXPECT_EQ(s.proc->stackDepth, 0);
    }
}

// ---- Blocks the walk passes over ----

TEST(NextFrame, PassesOverBlocksThatCarryNothing) {
    for (int kind = 0; kind < 256; ++kind) {
        // Frames the walk enters; kinds 4 and 21 pass over here, as there
        // is no link list and the link-list block lists nothing.
        if (kind == kKindWordFrame || IsContainerKind(static_cast<uint8_t>(kind)) || kind == kKindTableFrame)
            continue;
        SCOPED_TRACE(kind);
        Document doc;
        // The size of 40 bytes makes the walk use the block's length to find the word frame; a
        // step of one unit would land inside this block.
        doc.Add(Block(static_cast<uint8_t>(kind)).Size(40));
        const Placed word = doc.Add(Word());
        Session s(doc.bytes());
        ASSERT_EQ(s.Open(), 0);
        EXPECT_EQ(s.proc->frameStack[0].start, word.position);
        EXPECT_EQ(s.proc->frameKind, kKindWordFrame);
        EXPECT_EQ(s.proc->visitCount, 1);
    }
}

TEST(NextFrame, BlockOfLengthZeroAdvancesOneUnit) {
    Document doc;
    const Placed first = doc.Add(Block(build::kKindFiller).Length(0));
    doc.Add(Block(kKindColumnDescription).Length(0));
    const Placed word = doc.Add(Word());
    // A length of 0 counts as one 16-byte unit: the two blocks stand at first.position and
    // first.position + 16, and the word frame at first.position + 32.
    ASSERT_EQ(word.position, first.position + 2 * kUnit);
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(s.proc->frameStack[0].start, word.position);
}

TEST(NextFrame, SearchClearsAttributesAndCounters) {
    Document doc;
    const Placed word = doc.Add(Word());
    Session s(doc.bytes());
    FilterProc *p = s.Internal();
    p->charAttrs = 5;
    p->childIndex = 3;
    p->extraCount = 2;
    ASSERT_EQ(SearchFrom(s, word.position), ReadResult::kFinished);
    EXPECT_EQ(p->charAttrs, 0);
    EXPECT_EQ(p->childIndex, 0);
    EXPECT_EQ(p->extraCount, 0);
}

TEST(NextFrame, SearchAtTheEndKeepsTheKinds) {
    Document doc;
    const Placed word = doc.Add(Word());
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->frameKind = kNoFrame;  // as the reader leaves it
    EXPECT_EQ(SearchFrom(s, word.end), ReadResult::kNothing);
    // A search that finds nothing still moves the entry's start and framePos to where it looked,
    // here word.end, but leaves both kinds alone. The kind in the stack is then that of the last
    // frame entered and doesn't belong to the new start.
    EXPECT_EQ(p->frameKind, kNoFrame);
    EXPECT_EQ(p->frameStack[0].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[0].start, word.end);
    EXPECT_EQ(p->framePos, word.end);
}

TEST(NextFrame, SearchAtDepthReplacesTheInnermostEntry) {
    Document doc;
    const Placed word = doc.Add(Word());
    Session s(doc.bytes());
    FilterProc *p = s.Internal();
    // Entry 0 stands for an outer container and entry 1 is left for the search to fill. level is 1
    // as well as stackDepth, so the frame found goes into entry 1 and the container's entry stays
    // untouched.
    p->frameStack[0] = FrameLevel{kKindContainer, 0, 0x400, 2};
    p->stackDepth = 1;
    p->level = 1;
    Seek(p, word.position);
    ASSERT_EQ(NextFrame(p), ReadResult::kFinished);
    EXPECT_EQ(p->frameStack[1].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[1].start, word.position);
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->frameStack[0].end, 0x400u);
}

// ---- Link lists and linked text frames ----

TEST(LinkList, KeepsIdsOf256AndAboveUpToSix) {
    struct Case {
        const char *name;
        std::vector<uint16_t> ids;
        std::vector<uint16_t> kept;
    };
    // Ids below 0x0100 are dropped before the limit of six applies: in the fourth case 1, 2 and 3
    // take no place, 0x0201 to 0x0206 fill the six, and 0x0207 is left out.
    const Case cases[] = {
        {"small ids passed over", {0x0105, 0x0042, 0x0203, 0x0000}, {0x0105, 0x0203}},
        {"first six", {0x0101, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108},
         {0x0101, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106}},
        {"boundary", {0x00FF, 0x0100}, {0x0100}},
        {"six after small ones", {1, 2, 0x0201, 0x0202, 3, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207},
         {0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        const Placed list = doc.Add(LinkList{c.ids});
        Session s(doc.bytes());
        FilterProc *p = s.Internal();
        p->level = 0;
        p->frameStack[0] = FrameLevel{kKindLinkList, list.position, list.end, 0};
        // The count and ids are stale on entry. A list that was added to them instead of replacing
        // them would fail the count below, also when the new list is empty.
        p->linkedCount = 5;
        for (uint16_t &id : p->linkedIds) id = 0x7777;
        Seek(p, list.position + kOffCount);
        ReadLinkList(p);
        ASSERT_EQ(p->linkedCount, static_cast<int16_t>(c.kept.size()));
        EXPECT_EQ(std::vector<uint16_t>(p->linkedIds, p->linkedIds + p->linkedCount), c.kept);
    }
}

TEST(LinkList, ListedLinkedTextFrameIsEnteredOnce) {
    Document doc;
    doc.Add(LinkList{{0x0110}});
    const Placed first = doc.Add(Linked(0x0110));
    doc.Add(Linked(0x0110));
    const Placed word = doc.Add(Word());
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    FilterProc *p = s.proc;
    EXPECT_EQ(p->frameStack[0].kind, kKindLinkedText);
    EXPECT_EQ(p->frameStack[0].start, first.position);
    // Entering the frame takes its id off the list, so the count goes from 1 to 0, and that is
    // what makes the next frame with the same id unlisted. linkedHit marks that a listed frame was
    // entered.
    EXPECT_EQ(p->linkedHit, 1u);
    EXPECT_EQ(p->linkedCount, 0);
    EXPECT_EQ(p->textStart, first.position + 12);
    EXPECT_EQ(BufferTell(s.stream), p->textStart);

    // The second frame with that id is passed over.
    ASSERT_EQ(SearchFrom(s, first.end), ReadResult::kFinished);
    EXPECT_EQ(p->frameStack[0].start, word.position);
}

TEST(LinkList, UnlistedLinkedTextFramesArePassedOver) {
    for (bool withList : {false, true}) {
        SCOPED_TRACE(withList);
        Document doc;
        if (withList) doc.Add(LinkList{{0x0300, 0x0301}});
        doc.Add(Linked(0x0110));
        const Placed word = doc.Add(Word());
        Session s(doc.bytes());
        ASSERT_EQ(s.Open(), 0);
        EXPECT_EQ(s.proc->frameStack[0].start, word.position);
        EXPECT_EQ(s.proc->linkedHit, 0u);
        EXPECT_EQ(s.proc->linkedCount, withList ? 2 : 0);
    }
}

TEST(LinkList, LaterListReplacesTheEarlier) {
    Document doc;
    doc.Add(LinkList{{0x0110, 0x0120}});
    doc.Add(LinkList{{0x0130}});
    doc.Add(Linked(0x0110));  // no longer listed
    const Placed listed = doc.Add(Linked(0x0130));
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    // The frame with id 0x0110 comes first and would be entered if the two lists were merged. The
    // count is 0 since the single id of the second list went when its frame was entered.
    EXPECT_EQ(s.proc->frameStack[0].start, listed.position);
    EXPECT_EQ(s.proc->linkedCount, 0);
}

TEST(LinkList, EnteringRemovesOnlyThatIdWhateverItsPlace) {
    Document doc;
    // The walk follows the file and not the list, so 0x0110 is entered first although it is listed
    // second. Removing it closes the gap and keeps the order of the others: 0x0130, 0x0120.
    doc.Add(LinkList{{0x0130, 0x0110, 0x0120}});
    const Placed first = doc.Add(Linked(0x0110));
    const Placed second = doc.Add(Linked(0x0130));
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    FilterProc *p = s.proc;
    EXPECT_EQ(p->frameStack[0].start, first.position);
    ASSERT_EQ(p->linkedCount, 2);
    EXPECT_EQ(p->linkedIds[0], 0x0130);
    EXPECT_EQ(p->linkedIds[1], 0x0120);
    ASSERT_EQ(SearchFrom(s, first.end), ReadResult::kFinished);
    EXPECT_EQ(p->frameStack[0].start, second.position);
    ASSERT_EQ(p->linkedCount, 1);
    EXPECT_EQ(p->linkedIds[0], 0x0120);
}

TEST(LinkList, LinkedTextChildOfAContainerIsPassedOverByTheDescent) {
    Document doc;
    doc.Add(LinkList{{0x0110}});
    // The linked child is listed, yet a descent into a container doesn't take it. childIndex moves
    // on to 1 for the word child, the container stays the innermost frame, and the id stays on the
    // list.
    const Placed container = doc.Add(Container{std::nullopt, {Linked(0x0110), Word()}});
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    FilterProc *p = s.proc;
    EXPECT_EQ(p->frameStack[0].start, container.position);
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->childIndex, 1);
    EXPECT_EQ(p->linkedCount, 1);
    EXPECT_EQ(p->linkedHit, 0u);
}

// ---- Containers ----

TEST(Container, DescendsToItsFirstChild) {
    // Unit 4 puts the container at 64. It is 96 bytes long, so its first child, stored right after
    // it, starts at 160.
    Document doc(4);
    const Placed container = doc.Add(Container{0x0300, {Word(0x0201, "abc"), Word(0x0202)}});
    const Placed child = doc.At(0x0201);
    ASSERT_EQ(container.position, 64u);
    ASSERT_EQ(container.end, 160u);
    ASSERT_EQ(child.position, 160u);
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->stackDepth, 1);
    // The descent raises stackDepth but not level: level stays where the search found the
    // container, while the top of the stack is the child.
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->frameStack[0].start, 64u);
    EXPECT_EQ(p->frameStack[0].end, 160u);
    EXPECT_EQ(p->frameStack[0].childCount, 2);
    EXPECT_EQ(p->frameStack[1].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[1].start, 160u);
    EXPECT_EQ(p->frameStack[1].end, child.end);
    EXPECT_EQ(p->frameStack[1].childCount, 4);  // the child's text length
    // frameKind keeps the kind the search met, the container, while framePos and frameId already
    // belong to the child. Code that needs the innermost kind has to take it from
    // frameStack[stackDepth].
    EXPECT_EQ(p->frameKind, kKindContainer);
    EXPECT_EQ(p->framePos, 160u);
    EXPECT_EQ(p->frameId, 0x0201);
    EXPECT_EQ(p->childIndex, 0);
    EXPECT_EQ(p->childListPos, 155u);
    ASSERT_EQ(p->visitCount, 2);
    EXPECT_EQ(p->visitList[0].id, 0x0300);
    EXPECT_EQ(p->visitList[0].position, 64u);
    EXPECT_EQ(p->visitList[1].id, 0x0201);
    EXPECT_EQ(p->visitList[1].position, 160u);
    EXPECT_EQ(p->textStart, 160u + kOffChildList);
    EXPECT_EQ(BufferTell(s.stream), p->textStart);
}

TEST(Container, FirstChildThatCarriesNothingIsPassedOver) {
    Document doc(4);
    // The column description is the first child. The open still succeeds, as the container itself
    // counts as the frame entered, and the word child is left for a later step through the list.
    const Placed container = doc.Add(Container{0x0300, {Block(kKindColumnDescription, 0x0201), Word(0x0202)}});
    const Placed child = doc.At(0x0201);
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->frameStack[0].start, container.position);
    EXPECT_EQ(p->childIndex, 1);
    // childIndex has gone to 1, but childListPos is 155, the same as after the descent with
    // childIndex 0 in the test before. The index, not this position, tells how far the list is
    // used up.
    EXPECT_EQ(p->childListPos, 155u);
    EXPECT_EQ(p->framePos, container.position);
    EXPECT_EQ(p->frameId, 0x0300);
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(BufferTell(s.stream), child.end);
}

TEST(Container, DescendsThroughNestedContainersToATable) {
    Spreadsheet sheet;
    sheet.widths = {9};
    sheet.rows = {Row{TextCell("a")}, Row{TextCell("b")}};
    sheet.id = 0x0400;
    Container inner{0x0310, {sheet, Word()}, kKindContainerAlt};
    Document doc;
    const Placed outer = doc.Add(Container{0x0300, {inner}});
    const Placed middle = doc.At(0x0310);
    const Placed table = doc.At(0x0400);
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->stackDepth, 2);
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->frameStack[0].start, outer.position);
    EXPECT_EQ(p->frameStack[1].kind, kKindContainerAlt);
    EXPECT_EQ(p->frameStack[1].start, middle.position);
    EXPECT_EQ(p->frameStack[1].childCount, 2);
    EXPECT_EQ(p->frameStack[2].kind, kKindTableFrame);
    EXPECT_EQ(p->frameStack[2].start, table.position);
    EXPECT_EQ(p->frameStack[2].childCount, 2);  // its rows
    EXPECT_EQ(p->frameKind, kKindContainer);
    EXPECT_EQ(p->framePos, table.position);
    EXPECT_EQ(p->rowPos, table.position);
    EXPECT_EQ(p->frameId, 0x0400);
    // The outer container, the inner one and the table are entered on the way down. The word frame
    // beside the table is not, as the descent takes the first child alone.
    EXPECT_EQ(p->visitCount, 3);
}

TEST(Container, ChildDeeperThanTheFrameStackIsTakenUpAtTheTopLevel) {
    // Twelve containers, each the only child of the one before, around a
    // word frame. The outer nine fill entries 0 to 8; the tenth would take
    // the last entry with no room for a member of its own, so the descent
    // ends there and the search takes the tenth up as a top-level frame,
    // descending from it to the word frame.
    Frame nested = Word(0x0900);
    // The nest is built from the inside out: i = 11 wraps the word frame and i = 0 is the
    // outermost, so the ids grow by 2 with the depth, from 0x0800 to 0x0816.
    for (int i = 11; i >= 0; --i) nested = Container{static_cast<uint16_t>(0x0800 + 2 * i), {nested}};
    Document doc;
    doc.Add(nested);
    Session s(doc.bytes());
    FilterProc *p = s.proc;
    // The fields that follow the FrameStack in the record.
    p->columnCount2 = 0x1234;
    std::memset(p->columnWidths, 0xAA, 16);
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(p->stackDepth, 3);
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(p->columnCount2, 0x1234);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p->columnWidths[i], 0xAA) << i;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p->frameStack[i].kind, kKindContainer) << i;
        EXPECT_EQ(p->frameStack[i].start, doc.At(static_cast<uint16_t>(0x0800 + 2 * (9 + i))).position) << i;
    }
    EXPECT_EQ(p->frameStack[3].kind, kKindWordFrame);
    EXPECT_EQ(p->frameStack[3].start, doc.At(0x0900).position);
    EXPECT_EQ(p->framePos, doc.At(0x0900).position);
    EXPECT_EQ(p->frameKind, kKindContainer);
    // Every frame entered once, in file order: the nine outer containers,
    // the three inner ones and the word frame.
    EXPECT_EQ(p->visitCount, 13);
    EXPECT_EQ(p->childIndex, 0);
    EXPECT_EQ(BufferTell(s.stream), p->textStart);
}

TEST(Container, MissingChildEndsTheDescent) {
    Document doc;
    const Placed container = doc.Add(Container{0x0300, {Word(0x0201)}});
    std::vector<uint8_t> bytes = doc.bytes();
    // The first list slot now names a block that isn't there. The failed lookup uses the slot up
    // (childIndex 1), and the stream goes to the container's end, where the top-level walk can
    // continue.
    Patch16(bytes, container.position + kOffChildList, 0x7FFE);  // no such block
    Session s(bytes);
    ASSERT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->stackDepth, 0);
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->childIndex, 1);
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(BufferTell(s.stream), container.end);
}

TEST(Container, ChildLookupGoesOverBlocksOfLengthZero) {
    Document doc;
    const Placed container =
        doc.Add(Container{0x0300, {Block(build::kKindFiller, 0x0200).Length(0), Word(0x0201)}});
    std::vector<uint8_t> bytes = doc.bytes();
    // The slot now names the word frame, so the lookup has to get over the filler stored before
    // it. That block's length is 0, and it must count as one unit or the lookup would stay on it.
    Patch16(bytes, container.position + kOffChildList, 0x0201);
    Session s(bytes);
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(s.proc->stackDepth, 1);
    EXPECT_EQ(s.proc->frameStack[1].start, doc.At(0x0201).position);
}

TEST(Container, EmptyChildListEntersNoChild) {
    // The container lists no child; the word after it has the id that the
    // unused list slot holds (0). It is a top-level frame of its own.
    Document doc;
    const Placed container = doc.Add(Container{0x0300, {}});
    doc.Add(Word(0x0000));
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    const FilterProc *p = s.proc;
    EXPECT_EQ(p->frameStack[0].kind, kKindContainer);
    EXPECT_EQ(p->frameStack[0].childCount, 0);
    EXPECT_EQ(p->stackDepth, 0);
    // The container alone is entered. With the stream at its end, the next search can find the
    // word frame as a top-level one.
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(BufferTell(s.stream), container.end);
}

TEST(Container, WordChildTakesItsOwnFormat) {
    WordFrame child = Word(0x0201);
    child.format.leftIndent = 7;
    child.format.tab = build::TabEvery(9);
    Document doc;
    doc.Add(Container{0x0300, {child}});
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(s.proc->leftMargin, 7);
    EXPECT_EQ(s.proc->tabInterval, 9);
}

// ---- The visit list ----

TEST(VisitList, RecordsInIncreasingOrderOfPosition) {
    struct Step {
        uint32_t position;
        uint16_t id;
        bool recorded;
    };
    // A visit is kept if its position is greater than the last one kept. 0x80000000 is the lowest
    // value as a signed number, so it is refused after 0x200, while 0x7FFFFFF0 is near the highest
    // and is taken.
    const Step steps[] = {
        {0x100, 1, true},  {0x100, 2, false},        // the same position again
        {0x0F0, 3, false}, {0x200, 4, true},         // an earlier position
        {0x80000000u, 5, false},                     // compared as signed: below 0x200
        {0x7FFFFFF0u, 6, true},
    };
    Session s({});
    FilterProc *p = s.Internal();
    std::vector<VisitEntry> expected;
    for (const Step &step : steps) {
        RecordVisit(p, step.position, step.id);
        if (step.recorded) expected.push_back({step.id, step.position});
        ASSERT_EQ(p->visitCount, static_cast<int16_t>(expected.size())) << step.id;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p->visitList[i].id, expected[i].id) << i;
        EXPECT_EQ(p->visitList[i].position, expected[i].position) << i;
    }
}

TEST(VisitList, StopsRecordingWhenFull) {
    Session s({});
    FilterProc *p = s.Internal();
    // Positions run 16, 32 and so on up to 4000, so none is refused for its order. The limit alone
    // stops the recording, and the last entry keeps id kVisitListSize - 1 instead of being
    // overwritten by later visits.
    for (uint32_t i = 0; i < 250; ++i) RecordVisit(p, 16 * (i + 1), static_cast<uint16_t>(i));
    EXPECT_EQ(p->visitCount, kVisitListSize);
    EXPECT_EQ(p->visitList[kVisitListSize - 1].id, kVisitListSize - 1);
}

TEST(VisitList, DocumentOfMoreThan200FramesIsReadToTheEnd) {
    Document doc;
    for (int i = 0; i < 210; ++i) doc.Add(Word());
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // 210 frames have 209 places between them, each with a section break, and one document break
    // at the end. A full visit list must not end the walk; it just stops growing.
    EXPECT_EQ(s.host.Breaks(kBreakSection), 209);
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    EXPECT_EQ(s.proc->visitCount, kVisitListSize);
    EXPECT_EQ(s.proc->visitList[kVisitListSize - 1].position, doc.blocks()[kVisitListSize - 1].position);
}

TEST(VisitList, FramesMetAgainAreNotRecordedTwice) {
    Document doc;
    const Placed first = doc.Add(Word());
    doc.Add(Container{std::nullopt, {Word(), Word()}});
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    const int16_t count = s.proc->visitCount;
    ASSERT_EQ(count, 4);
    // Back to the start of the document, as after a restore.
    ASSERT_EQ(SearchFrom(s, first.position), ReadResult::kFinished);
    // These two searches enter the first frame and then the container again. Their positions are
    // not above the last one recorded, so the count stays at 4; otherwise going back in the
    // document would fill the list with repeats.
    ASSERT_EQ(SearchFrom(s, first.end), ReadResult::kFinished);
    EXPECT_EQ(s.proc->visitCount, count);
}

}  // namespace
}  // namespace fw3
