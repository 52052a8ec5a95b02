// Returning to a remembered place: VwStreamTell, and VwStreamSeek with the
// rebuild of the frame path from the file, the recomputation of the list
// positions, and the lookup of parents the visit list does not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/documents.h"
#include "kit/mixed_documents.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using build::Block;
using build::Container;
using build::Document;
using build::Placed;
using build::Row;
using build::Spreadsheet;
using build::TextCell;
using kit::Announced;
using kit::Opened;
using kit::Session;
using kit::Word;

// Writes over what the rebuild rewrites, as a save block from elsewhere
// could hold it; childCount is left alone.
void Scribble(FilterProc *p) {
    for (int d = 0; d < kFrameStackSize; ++d) {
        p->frameStack[d].kind = 0x77;
        p->frameStack[d].start = 0x0BAD0000u + static_cast<uint32_t>(d);
        p->frameStack[d].end = 0x0BAD1000u + static_cast<uint32_t>(d);
    }
}

void ExpectEntry(const FilterProc *p, int d, uint8_t kind, const Placed &block) {
    EXPECT_EQ(p->frameStack[d].kind, kind) << "entry " << d;
    EXPECT_EQ(p->frameStack[d].start, block.position) << "entry " << d;
    EXPECT_EQ(p->frameStack[d].end, block.end) << "entry " << d;
}

uint16_t Tell(Session &s) { return s.api.StreamTell(s.stream, s.proc); }
uint16_t SeekBack(Session &s) { return s.api.StreamSeek(s.stream, s.proc); }

// A top-level container whose members are word frames 0x0201 and 0x0202.
Document ContainerOfTwo() {
    Document doc;
    doc.Add(Container{.id = 0x0300, .children = {Word(0x0201, "a"), Word(0x0202, "b")}});
    return doc;
}

TEST(StreamTell, StoresTheStreamPosition) {
    Document doc = ContainerOfTwo();
    Opened s(doc);
    const uint32_t at = BufferTell(s.stream);
    EXPECT_EQ(Tell(s), 0);
    EXPECT_EQ(s.proc->savedPos, at);
    EXPECT_EQ(BufferTell(s.stream), at);
}

// A place a host remembers from inside an output routine, while the filter
// is calling it out: the return there shows what followed that call, no
// character twice and none lost, also from the middle of a run of
// characters the decoder takes from the window in place.
TEST(StreamTell, FromInsideAnOutputRoutineRemembersThePlaceAfterTheCall) {
    Document doc;
    doc.Add(build::WordFrame{.text = build::Text::Plain("abc\ndef\n\nghij")});
    auto shown = [](const std::vector<kit::Call> &calls, size_t from) {
        std::string chars;
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].routine == kOutChar) chars += static_cast<char>(calls[i].args.at(0));
        return chars;
    };
    const struct {
        const char *name;
        int routine;
        int nth;
        const char *after;
    } kCases[] = {
        {"the first character", kOutChar, 1, "bc defghij "},
        {"the end of a run", kOutChar, 3, " defghij "},
        {"a line end's space", kOutChar, 4, "defghij "},
        {"a run after a line end", kOutChar, 5, "efghij "},
        {"after a paragraph format", kOutChar, 8, "hij "},
        {"the paragraph break", kOutBreak, 1, "ghij "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Session s(doc.bytes());
        uint8_t streamData[VW_STREAM_DATA_SIZE];
        uint8_t sectionData[VW_SECTION_DATA_SIZE];
        size_t callsBefore = 0;
        int seen = 0;
        s.host.onCall = [&](const kit::Call &call) {
            if (call.routine != c.routine || ++seen != c.nth) return;
            s.api.StreamTell(s.stream, s.proc);
            s.api.GetData(streamData, s.proc);
            s.api.GetSectionData(sectionData, s.proc);
            callsBefore = s.host.calls().size();
        };
        ASSERT_TRUE(s.ReadAll());
        const std::string after = shown(s.host.calls(), callsBefore);
        ASSERT_EQ(after, c.after);

        s.host.onCall = nullptr;
        s.host.Clear();
        s.api.SetData(streamData, s.proc);
        s.api.SetSectionData(sectionData, s.proc);
        ASSERT_EQ(SeekBack(s), 0);
        EXPECT_EQ(s.ReadSection(), kBreakDocument);
        EXPECT_EQ(shown(s.host.calls(), 0), after);
    }
}

TEST(StreamSeek, RebuildsThePathOfTheSecondMemberOfAContainer) {
    Document doc = ContainerOfTwo();
    Announced s(doc);
    ASSERT_EQ(s.ReadSection(), kBreakSection);
    FilterProc *p = s.Internal();
    ASSERT_EQ(p->stackDepth, 1);
    ASSERT_EQ(p->framePos, doc.At(0x0202).position);
    ASSERT_EQ(Tell(s), 0);
    const uint32_t saved = p->savedPos;
    ASSERT_GT(saved, p->framePos);

    Scribble(p);
    p->childListPos = 0xABCD;
    BufferSeek(s.stream, 0, kSeekSet);
    EXPECT_EQ(SeekBack(s), 0);
    ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0202));
    // The container found through the member's parent id.
    ExpectEntry(p, 0, kKindContainer, doc.At(0x0300));
    EXPECT_EQ(p->frameId, 0x0300);
    EXPECT_EQ(p->stackDepth, 1);
    // The innermost frame is a word frame: childListPos is not its to set.
    EXPECT_EQ(p->childListPos, 0xABCDu);
    EXPECT_EQ(BufferTell(s.stream), saved);
    EXPECT_EQ(p->savedPos, saved);
}

TEST(StreamSeek, PlaceNotBeyondTheFrameRebuildsNothing) {
    // A container whose first child carries nothing: the container is the
    // innermost frame.
    Document doc;
    doc.Add(Container{.id = 0x0300, .children = {kit::ColumnBlock(), Word(0x0201)}});
    const Placed container = doc.At(0x0300);
    // savedPos equal to framePos, below it, and above it only when taken
    // unsigned.
    for (uint32_t saved : {container.position, container.position - 16, 0x80000010u}) {
        SCOPED_TRACE(saved);
        Opened s(doc);
        FilterProc *p = s.Internal();
        ASSERT_EQ(p->framePos, container.position);
        p->frameStack[0].end = 0x1234;
        p->frameId = 0x4321;
        p->childIndex = 3;
        p->savedPos = saved;
        SeekBack(s);
        EXPECT_EQ(p->frameStack[0].end, 0x1234u);
        EXPECT_EQ(p->frameId, 0x4321);
        EXPECT_EQ(p->childListPos, container.position + kOffChildList + 6);
        EXPECT_EQ(BufferTell(s.stream), saved);
    }
}

TEST(StreamSeek, PlaceBetweenFramesRunsTheSearchAndKeepsChildIndex) {
    Document doc;
    doc.Add(Word(0x0201, "a"));
    const Placed second = doc.Add(Word(0x0202, "b"));
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->framePos = second.position;
    p->frameKind = kNoFrame;
    p->childIndex = 7;
    p->savedPos = second.position + 8;
    EXPECT_EQ(SeekBack(s), 0);
    ExpectEntry(p, 0, kKindWordFrame, second);
    EXPECT_EQ(p->frameKind, kKindWordFrame);
    EXPECT_EQ(p->frameId, 0x0202);
    EXPECT_EQ(p->childIndex, 7);
    // The search took the frame up: its text bounds are the second frame's.
    EXPECT_GT(p->textStart, second.position);
    EXPECT_LT(p->textEnd, second.end + 1);
    EXPECT_EQ(BufferTell(s.stream), second.position + 8);
}

TEST(StreamSeek, DepthBeyondTheFrameStackIsLoweredToNine) {
    // Word frames at the last entry, below eight containers.
    for (const kit::MixedDocument &m : kit::MixedDocuments()) {
        if (m.name != "NineLevels") continue;
        Opened s(m.doc);
        FilterProc *p = s.Internal();
        ASSERT_EQ(p->stackDepth, kFrameStackSize - 1);
        FrameLevel built[kFrameStackSize];
        for (int d = 0; d < kFrameStackSize; ++d) built[d] = p->frameStack[d];
        ASSERT_EQ(Tell(s), 0);
        Scribble(p);
        p->stackDepth = 12;
        EXPECT_EQ(SeekBack(s), 0);
        EXPECT_EQ(p->stackDepth, kFrameStackSize - 1);
        for (int d = 0; d < kFrameStackSize; ++d) {
            EXPECT_EQ(p->frameStack[d].kind, built[d].kind) << d;
            EXPECT_EQ(p->frameStack[d].start, built[d].start) << d;
            EXPECT_EQ(p->frameStack[d].end, built[d].end) << d;
        }
        EXPECT_EQ(p->frameId, m.doc.blocks().front().id);
        return;
    }
    FAIL() << "no NineLevels document";
}

TEST(StreamSeek, PlaceInATableSetsTheRowListPositionAndWhereTheTableEnds) {
    Document doc;
    Spreadsheet sheet;
    sheet.widths = {6, 6};
    for (int r = 0; r < 7; ++r) sheet.rows.push_back(Row{TextCell("x"), TextCell("y")});
    const Placed table = doc.Add(sheet);
    doc.Add(Word(0x0201));
    struct Case {
        uint32_t saved;
        uint32_t rowStart;  // afterwards
    };
    // Among the table's blocks the walk goes on from the place; at the
    // table block or before its end, from the table block's end.
    const Case cases[] = {{table.end + 64, table.end + 64}, {table.end, table.end}, {table.position, table.end},
                          {table.position + 4, table.end}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved);
        Opened s(doc);
        FilterProc *p = s.Internal();
        p->childIndex = 5;
        p->rowStart = 0;
        p->savedPos = c.saved;
        SeekBack(s);
        EXPECT_EQ(p->childListPos, table.position + 108);
        EXPECT_EQ(p->rowStart, c.rowStart);
    }
}

// The place inside the second member of a container that follows a word
// frame, saved by one instance and put back in another that has only opened
// the document: its visit list holds the first word frame alone.
struct SavedPlace {
    std::vector<uint8_t> stream = std::vector<uint8_t>(VW_STREAM_DATA_SIZE);
    std::vector<uint8_t> section = std::vector<uint8_t>(VW_SECTION_DATA_SIZE);
    uint32_t position = 0;
};

SavedPlace PlaceInSecondMember(const std::vector<uint8_t> &bytes) {
    Opened s(bytes);
    for (int k = 0; k < 2; ++k) {
        s.Section();
        EXPECT_EQ(s.ReadSection(), kBreakSection);
    }
    SavedPlace place;
    Tell(s);
    s.api.GetData(place.stream.data(), s.proc);
    s.api.GetSectionData(place.section.data(), s.proc);
    place.position = s.proc->savedPos;
    return place;
}

Document WordThenContainer() {
    Document doc;
    doc.Add(Word(0x0200, "z"));
    doc.Add(Container{.id = 0x0300, .children = {Word(0x0201, "a"), Word(0x0202, "b")}});
    return doc;
}

TEST(StreamSeek, ParentOutsideTheVisitListIsLookedUpFromTheFirstBlock) {
    Document doc = WordThenContainer();
    const SavedPlace place = PlaceInSecondMember(doc.bytes());
    Opened s(doc);
    FilterProc *p = s.Internal();
    ASSERT_EQ(p->visitCount, 1);
    s.api.SetData(place.stream.data(), p);
    s.api.SetSectionData(place.section.data(), p);
    Scribble(p);
    EXPECT_EQ(SeekBack(s), 0);
    ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0202));
    ExpectEntry(p, 0, kKindContainer, doc.At(0x0300));
    EXPECT_EQ(p->visitCount, 1);
    EXPECT_EQ(BufferTell(s.stream), place.position);
}

TEST(StreamSeek, ParentNowhereInTheFileFailsTheSeek) {
    Document doc = WordThenContainer();
    std::vector<uint8_t> bytes = doc.bytes();
    const SavedPlace place = PlaceInSecondMember(bytes);
    // In the file the second instance reads, the member names a parent that
    // is not there.
    const uint32_t parentAt = doc.At(0x0202).position + kOffParentId;
    bytes[parentAt] = 0x99;
    bytes[parentAt + 1] = 0x09;
    Opened s(bytes);
    FilterProc *p = s.Internal();
    s.api.SetData(place.stream.data(), p);
    s.api.SetSectionData(place.section.data(), p);
    EXPECT_EQ(SeekBack(s), kSeekFailed);
    ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0202));
    EXPECT_EQ(BufferTell(s.stream), place.position);
}

TEST(StreamSeek, ParentThatIsNoContainerBeforeTheMemberFailsTheSeek) {
    // The member's parent id names the word frame before the container, or
    // a container after the member. Taken as the top-level frame, the word
    // frame's end lies behind the place, and every read would go back
    // there; the rebuild stops instead, the top-level entry keeps what the
    // host restored, and the document reads on to its end.
    for (uint16_t wrongParent : {uint16_t{0x0200}, uint16_t{0x0400}}) {
        SCOPED_TRACE(wrongParent);
        Document doc = WordThenContainer();
        doc.Add(Container{.id = 0x0400, .children = {Word(0x0401, "c")}});
        std::vector<uint8_t> bytes = doc.bytes();
        const uint32_t parentAt = doc.At(0x0202).position + kOffParentId;
        bytes[parentAt] = static_cast<uint8_t>(wrongParent & 0xFF);
        bytes[parentAt + 1] = static_cast<uint8_t>(wrongParent >> 8);

        const SavedPlace place = PlaceInSecondMember(bytes);
        Session s(bytes);
        ASSERT_TRUE(s.ReadAll());
        FilterProc *p = s.Internal();
        s.api.SetData(place.stream.data(), p);
        s.api.SetSectionData(place.section.data(), p);
        EXPECT_EQ(SeekBack(s), kSeekFailed);
        ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0202));
        ExpectEntry(p, 0, kKindContainer, doc.At(0x0300));
        EXPECT_EQ(BufferTell(s.stream), place.position);
        // The place lies between two sections: b is announced, then read.
        s.Section();
        EXPECT_EQ(s.ReadSection(50), kBreakSection);  // b ends, c follows
        s.Section();
        EXPECT_EQ(s.ReadSection(50), kBreakDocument);
    }
}

TEST(StreamSeek, ParentBeyondTheFullVisitListIsLookedUp) {
    // 205 word frames fill the visit list before the container is entered.
    Document doc;
    for (int k = 0; k < 205; ++k) doc.Add(Word(static_cast<uint16_t>(0x2000 + 2 * k)));
    doc.Add(Container{.id = 0x0300, .children = {Word(0x0201, "a"), Word(0x0202, "b")}});
    Opened s(doc);
    for (int k = 0; k < 206; ++k) {
        s.Section();
        ASSERT_EQ(s.ReadSection(), kBreakSection) << k;
    }
    FilterProc *p = s.Internal();
    ASSERT_EQ(p->visitCount, kVisitListSize);
    ASSERT_EQ(p->framePos, doc.At(0x0202).position);
    Tell(s);
    Scribble(p);
    EXPECT_EQ(SeekBack(s), 0);
    ExpectEntry(p, 0, kKindContainer, doc.At(0x0300));
    ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0202));
}

TEST(StreamSeek, RefusedHostSeekIsReported) {
    // The place lies beyond the stream's window, so the host is asked to
    // seek there, and refuses; the rebuild is done and the stream stands at
    // the place all the same.
    Document doc = ContainerOfTwo();
    doc.Add(Block(build::kKindFiller).Size(4096));
    Opened s(doc);
    FilterProc *p = s.Internal();
    p->savedPos = 3000;
    Scribble(p);
    s.file.failSeek = true;
    EXPECT_EQ(SeekBack(s), kSeekFailed);
    ExpectEntry(p, 1, kKindWordFrame, doc.At(0x0201));
    ExpectEntry(p, 0, kKindContainer, doc.At(0x0300));
    EXPECT_EQ(BufferTell(s.stream), 3000u);
}

}  // namespace
}  // namespace fw3
