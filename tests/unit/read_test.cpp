// The read dispatch: word and linked text frames read section by section to
// the end of the document, the section and document breaks, host stops at
// paragraph breaks, kinds without a reader, and inRead.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "kit/expect.h"
#include "kit/fixture.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using build::Block;
using build::Document;
using build::LinkedText;
using build::LinkList;
using build::NameText;
using build::ParaFormat;
using build::Placed;
using build::Text;
using build::WordFrame;
using kit::Announced;
using kit::Opened;
using kit::Session;

// The name is optional because the section start reports OutSectionName only for a frame that has
// one; without it the trace holds OutSectionType alone.
WordFrame Word(Text text, std::optional<NameText> name = std::nullopt) {
    WordFrame w;
    w.text = std::move(text);
    w.name = std::move(name);
    return w;
}

// The id has to match an entry of a LinkList block for the walk to enter the frame, so the tests
// add both with the same id.
LinkedText Linked(uint16_t id, Text text) {
    LinkedText l;
    l.id = id;
    l.text = std::move(text);
    return l;
}

// The announcements at the start of each read of a frame in the default
// format, after the section start has set its tabs to none.
constexpr const char *kStart = R"(
    OutMargins(0, 9360)
    OutParaIndents(0, 0, 0)
    OutParaAlign(1)
    OutTabsBegin()
    OutTabsEnd()
)";

// Gives the concatenations in the expected traces a std::string to start from; a literal and
// kStart are both plain character pointers, which + cannot join.
std::string S(const char *text) { return text; }

// ---- Several frames to the end of the document ----

TEST(StreamRead, WordFramesToTheEndOfTheDocument) {
    Document doc;
    const Placed first = doc.Add(Word(Text("A").LineEnd(), NameText("One")));
    // This block, the filler and the kind 255 block stand between the frames so that the search at
    // the end of a read has something to step over; none of them may show up in the trace.
    doc.Add(Block(kKindColumnDescription));
    doc.Add(Block(build::kKindFiller).Size(40));
    const Placed second = doc.Add(Word(Text("B").LineEnd()));
    doc.Add(Block(255));
    const Placed third = doc.Add(Word(Text("C").LineEnd()));
    Session s(doc.bytes());
    ASSERT_EQ(s.Open(), 0);
    ASSERT_EQ(s.proc->frameStack[0].start, first.position);

    // The section start comes before the read of each frame: it reports the section type and name
    // and sets the tabs, and the read then announces the format.
    s.Section();
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.host.Breaks(kBreakSection), 1);
    // The read that ends a frame also runs the search for the next one, so entry 0 already
    // describes the second frame before its section is announced.
    EXPECT_EQ(s.proc->frameStack[0].start, second.position);
    EXPECT_EQ(s.proc->frameKind, kKindWordFrame);
    s.Section();
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.proc->frameStack[0].start, third.position);
    s.Section();
    EXPECT_EQ(s.Read(), 0);
    // Three frames give two section breaks, one between each pair; the last frame ends with the
    // document break instead.
    EXPECT_EQ(s.host.Breaks(kBreakSection), 2);
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);

    EXPECT_TRACE(s.trace(), S(R"(
        OutSectionType(0)
        OutSectionName("One")
    )") + kStart + R"(
        OutChar(0x41)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(0)
    )" + kStart + R"(
        OutChar(0x42)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(0)
    )" + kStart + R"(
        OutChar(0x43)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
}

TEST(StreamRead, HostStopsAtParagraphBreaks) {
    ParaFormat indented;
    indented.leftIndent = 2;
    // Indents and tabs come out multiplied by 144: the left indent 2 becomes 288, and an interval
    // of 30 gives stops at 4320 and 8640. The next multiple, 12960, lies past the 9360 of
    // OutMargins and is not in the trace.
    indented.tab = build::TabEvery(30);
    Document doc;
    doc.Add(Word(Text("ab").Paragraph(indented).Chars("cd").LineEnd().Chars("e").LineEnd()));
    const Placed second = doc.Add(Word(Text("f").LineEnd()));
    Session s(doc.bytes());
    // A nonzero answer to a paragraph break makes the read return there, so one frame takes
    // several reads.
    s.host.AnswerBreaks(kBreakParagraph, 1);
    ASSERT_EQ(s.Open(), 0);
    s.Section();

    // Each read stops at a break and runs no search.
    for (int i = 0; i < 2; ++i) {
        // The first pass stops after "ab", the second after "cd" and "e", at the break that closes
        // the frame's text.
        EXPECT_EQ(s.Read(), 0);
        EXPECT_EQ(s.host.Breaks(kBreakSection) + s.host.Breaks(kBreakDocument), 0) << i;
        EXPECT_EQ(s.proc->frameKind, kKindWordFrame);
        // The early return has to clear inRead too, not only the path that reaches the end of the
        // frame.
        EXPECT_EQ(s.proc->inRead, 0u);
    }
    // The stop at the last break leaves the frame open; the next read ends it.
    EXPECT_EQ(s.ReadSection(), kBreakSection);
    EXPECT_EQ(s.proc->frameStack[0].start, second.position);
    // Two reads in the loop and a single one inside ReadSection: the read that ends the frame does
    // not stop at its last paragraph break again.
    EXPECT_EQ(s.reads, 3);
    s.Section();
    EXPECT_EQ(s.ReadSection(), kBreakDocument);

    // The second read opens with the indented format, while the third emits only the section
    // break. The line end between "cd" and "e" gives a space and no paragraph break.
    EXPECT_TRACE(s.trace(), S("OutSectionType(0)\n") + kStart + R"(
        OutChar(0x61)
        OutChar(0x62)
        OutBreak(1, 0) -> 1
        OutMargins(0, 9360)
        OutParaIndents(288, 0, 0)
        OutParaAlign(1)
        OutTabsBegin()
        OutTabStop(1, 0, 4320)
        OutTabStop(1, 0, 8640)
        OutTabsEnd()
        OutChar(0x63)
        OutChar(0x64)
        OutChar(0x20)
        OutChar(0x65)
        OutChar(0x20)
        OutBreak(1, 0) -> 1
        OutBreak(3, 0) -> 0
        OutSectionType(0)
        OutMargins(0, 9360)
        OutParaIndents(0, 0, 0)
        OutParaAlign(1)
        OutTabsBegin()
        OutTabsEnd()
        OutChar(0x66)
        OutChar(0x20)
        OutBreak(1, 0) -> 1
        OutBreak(2, 0) -> 0
    )");
}

TEST(StreamRead, AnswersToSectionAndDocumentBreaksAreIgnored) {
    Document doc;
    doc.Add(Word(Text("A").LineEnd()));
    const Placed second = doc.Add(Word(Text("B").LineEnd()));
    Session s(doc.bytes());
    s.host.AnswerBreaks(kBreakSection, 1);
    s.host.AnswerBreaks(kBreakDocument, 1);
    ASSERT_EQ(s.Open(), 0);
    s.Section();
    // With the answer 1 to the section break the read still returns 0 and has moved on to the next
    // frame.
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.host.Breaks(kBreakSection), 1);
    EXPECT_EQ(s.proc->frameStack[0].start, second.position);
    s.Section();
    EXPECT_EQ(s.Read(), 0);
    EXPECT_EQ(s.host.Breaks(kBreakDocument), 1);
    // Two letters, each with the space its line end gives, so no text was lost or read twice.
    EXPECT_EQ(s.host.Count(kOutChar), 4);
}

TEST(StreamRead, EmptyWordFrameEndsAtOnce) {
    Document doc;
    doc.Add(Word(Text()));
    doc.Add(Word(Text("x").LineEnd()));
    Announced s(doc);
    s.Read();
    // No format announcement and no paragraph break either: a frame without text goes straight to
    // the section break.
    EXPECT_TRACE(s.trace(), "OutBreak(3, 0) -> 0\n");
}

TEST(StreamRead, AttributesStartOffInEachFrame) {
    Document doc;
    doc.Add(Word(Text().Attributes(build::kAttr2).Chars("a").LineEnd()));
    doc.Add(Word(Text().Attributes(build::kAttr2).Chars("b").LineEnd()));
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // No OutCharAttr switches the attribute off at the end of the first frame, yet the second
    // frame reports it on again, so the attribute state is reset silently between frames.
    EXPECT_TRACE(s.trace({kOutCharAttr, kOutChar, kOutBreak}), R"(
        OutCharAttr(2, 1)
        OutChar(0x61)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutCharAttr(2, 1)
        OutChar(0x62)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
}

TEST(StreamRead, ReadsAfterTheEndShowNothing) {
    Document doc;
    doc.Add(Word(Text("A").LineEnd()));
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // Drops the calls of the complete read, so that the checks below count only what the extra
    // reads produce.
    s.host.Clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Read(), 0);
    EXPECT_TRACE(s.trace({kOutChar, kOutCharEx, kOutSpecial, kOutCharAttr}), "");
    EXPECT_EQ(s.host.Breaks(kBreakSection), 0);
    EXPECT_EQ(s.host.Breaks(kBreakParagraph), 0);
}

// ---- Linked text frames ----

TEST(StreamRead, LinkedTextFramesAreSectionsWithoutName) {
    Document doc;
    doc.Add(Word(Text("a").LineEnd(), NameText("Main")));
    // The list names the ids in the opposite order to the blocks; the sections follow the order of
    // the blocks, 0x0210 before 0x0220.
    doc.Add(LinkList{{0x0220, 0x0210}});
    doc.Add(Linked(0x0210, Text("b").LineEnd()));
    doc.Add(Linked(0x0220, Text("c").LineEnd()));
    doc.Add(Linked(0x0210, Text("d").LineEnd()));  // entered already
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    // The letter d (0x64) is absent, and the document break follows c directly: the repeated id
    // neither opens a section nor causes a section break.
    EXPECT_TRACE(s.trace({kOutSectionType, kOutSectionName, kOutChar, kOutBreak, kOutTabStop}), R"(
        OutSectionType(0)
        OutSectionName("Main")
        OutChar(0x61)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(0)
        OutChar(0x62)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(0)
        OutChar(0x63)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
}

TEST(StreamRead, LinkedTextFrameIsReadWithoutItsLinkListEntry) {
    // As after saved state was put into an instance whose walk never went
    // through the link list.
    Document doc;
    doc.Add(LinkList{{0x0210}});
    doc.Add(Linked(0x0210, Text("xy").LineEnd()));
    Opened s(doc);
    ASSERT_EQ(s.proc->frameStack[0].kind, kKindLinkedText);
    // Wipes the walk's record of the link list hit; the frame already on the stack must be read
    // all the same.
    s.proc->linkedHit = 0;
    s.Section();
    s.host.Clear();
    s.Read();
    EXPECT_TRACE(s.trace({kOutChar, kOutBreak}), R"(
        OutChar(0x78)
        OutChar(0x79)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
}

TEST(StreamRead, SectionStartOfALinkedFrameSetsTabsToNone) {
    Document doc;
    doc.Add(LinkList{{0x0210}});
    doc.Add(Linked(0x0210, Text("x").LineEnd()));
    Opened s(doc);
    // Leftover tab settings, as an earlier paragraph could leave them, so that the zeros below
    // prove a reset and not merely an initial state.
    s.proc->customTabs = 1;
    s.proc->tabInterval = 5;
    s.proc->tabStops[0] = 3;
    s.Section();
    // The section start changes the tab fields without any tab call to the host; OutTabsBegin and
    // OutTabsEnd come later, from the read.
    EXPECT_TRACE(s.trace(), "OutSectionType(0)\n");
    EXPECT_EQ(s.proc->customTabs, 0u);
    EXPECT_EQ(s.proc->tabInterval, 0);
    EXPECT_EQ(s.proc->enteredFrame, 0u);
}

// ---- The dispatch ----

TEST(StreamRead, KindsWithoutReaderReadNothingAndReportTheEnd) {
    // Only the end of the document, or restored state, leaves such a kind
    // at the first entry: a host reads until it is told of the end, so the
    // read tells it.
    for (int kind : {255, 33, 20, 21, 1, 7}) {
        SCOPED_TRACE(kind);
        Document doc;
        doc.Add(Word(Text("A").LineEnd()));
        doc.Add(Word(Text("B").LineEnd()));
        Opened s(doc);
        FilterProc *p = s.Internal();
        // Replaces the kind after opening, when entry 0 already holds a proper word frame, so the
        // dispatch is the only thing that sees the odd kind.
        p->frameStack[0].kind = static_cast<uint8_t>(kind);
        const uint32_t at = BufferTell(s.stream);
        EXPECT_EQ(s.Read(), 0);
        // The document break comes although a second word frame follows, and the stream position
        // stays put: no search is run for such a kind.
        EXPECT_TRACE(s.trace(), "OutBreak(2, 0) -> 0\n");
        EXPECT_EQ(BufferTell(s.stream), at);
        EXPECT_EQ(p->inRead, 0u);
    }
}

TEST(StreamRead, InReadIsSetDuringEveryOutputCall) {
    Document doc;
    doc.Add(Word(Text("ab").Paragraph(ParaFormat{}).Chars("c").LineEnd()));
    doc.Add(LinkList{{0x0210}});
    doc.Add(Linked(0x0210, Text("d").LineEnd()));
    Announced s(doc);
    bool reading = false;
    int calls = 0, outside = 0;
    // The section start makes host calls as well, outside any read, so only calls made while
    // reading is set are held to inRead being 1.
    s.host.onCall = [&](const kit::Call &) {
        ++calls;
        if (reading && s.proc->inRead != 1) ++outside;
    };
    s.host.AnswerBreaks(kBreakParagraph, 1, 1);
    // More passes than the document has text for, so reads after its end are covered too; the
    // section start runs after each one, finished frame or not.
    for (int i = 0; i < 6; ++i) {
        reading = true;
        s.Read();
        reading = false;
        EXPECT_EQ(s.proc->inRead, 0u);
        s.Section();
    }
    // Guards against an empty pass: with hardly any calls, outside would be 0 without proving
    // anything.
    EXPECT_GT(calls, 10);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace fw3
