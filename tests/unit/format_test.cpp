// Paragraph formats and tab stops: the format header of a word frame, tab
// ruler lookup, and the tab-stop announcement with its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
#include "text/text.h"

namespace fw3 {
namespace {

using build::Document;
using build::LinkedText;
using build::LinkList;
using build::Placed;
using build::TabRuler;
using build::Text;
using build::WordFrame;
using kit::Announced;
using kit::Session;

// Larger than any position a ruler can hold, since those are single bytes; an entry with this
// value was therefore not written by the lookup.
constexpr uint16_t kSentinelStop = 0x7777;

// The raw format header, offsets 83 to 87 of a word frame.
struct Header {
    uint8_t flags = 0;
    uint8_t left = 0;
    // The right margin is 65 minus this column, so the default gives no right indent.
    uint8_t rightColumn = 65;
    // The low two bits are the alignment code and the upper six the signed first-line indent: code
    // 1, indent 0.
    uint8_t alignIndent = 1;
    uint8_t tab = 5;
};

// One word frame with the given header and rulers.
std::vector<uint8_t> Frame(const Header &h, std::vector<TabRuler> rulers = {}, Placed *placed = nullptr) {
    Document doc;
    WordFrame w;
    w.text = Text("x").LineEnd();
    w.rulers = std::move(rulers);
    Placed frame = doc.Add(w);
    std::vector<uint8_t> bytes = doc.bytes();
    const uint8_t raw[] = {h.flags, h.left, h.rightColumn, h.alignIndent, h.tab};
    // Overwrites the five header bytes the builder wrote, so tests can set any raw value. The
    // order in `raw` must stay that of the file: flags, left, right column, alignment with indent,
    // tab.
    std::memcpy(&bytes[frame.position + kOffFormat], raw, sizeof raw);
    if (placed) *placed = frame;
    return bytes;
}

// Enters the frame at `frame` as the walker does: level 0, the stream at
// offset 6, with the format fields set to values the reader must replace or
// keep.
FilterProc *Enter(Session &s, const Placed &frame, uint8_t kind = kKindWordFrame) {
    FilterProc *p = s.Internal();
    p->level = 0;
    p->frameStack[0] = FrameLevel{kind, frame.position, frame.end, 0};
    p->framePos = frame.position;
    // Neither 9 nor 7 is something the reader produces in these tests by itself: 9 left behind
    // means the interval was kept, and 7 means customTabs was never set.
    p->tabInterval = 9;
    p->customTabs = 7;
    for (uint16_t &t : p->tabStops) t = kSentinelStop;
    // ReadFrameFormat reads on from the stream's position, so the seek to the count field must
    // come first.
    Seek(p, frame.position + kOffCount);
    ReadFrameFormat(p, kind);
    return p;
}

// A session on one word frame with the given header and rulers, the frame
// entered as Enter does it.
struct EnteredFrame {
    explicit EnteredFrame(const Header &h, std::vector<TabRuler> rulers = {})
        : s(Frame(h, std::move(rulers), &frame)), p(Enter(s, frame)) {}
    Placed frame;  // declared before s: building its bytes fills this in
    Session s;
    // Declared last because its initializer runs Enter, which needs both the session and the
    // frame's place.
    FilterProc *p;
};

// Copies the array into a vector so that all entries are compared and printed together.
std::vector<uint16_t> Stops(const FilterProc *p) { return {std::begin(p->tabStops), std::end(p->tabStops)}; }

// ---- ReadFrameFormat ----

TEST(FrameFormat, TextBoundsAndStream) {
    // A frame at 0x1000 whose text of 0x200 bytes lies at offset 0x60: one
    // ruler of 3 positions (7 bytes) between offset 89 and the text.
    Document doc(0x100);
    WordFrame w;
    w.text = Text(std::string(0x1FF, 'a')).LineEnd();
    w.rulers = {TabRuler{0x41, {1, 2, 3}}};
    Placed frame = doc.Add(w);
    // The offsets below are absolute, so the frame's place is pinned first.
    ASSERT_EQ(frame.position, 0x1000u);
    Session s(doc.bytes());
    FilterProc *p = Enter(s, frame);
    // 89 + 7 = 96 = 0x60 gives the start, and 0x1FF letters plus the line end make the 0x200 bytes
    // up to 0x1260.
    EXPECT_EQ(p->textStart, 0x1060u);
    EXPECT_EQ(p->textEnd, 0x1260u);
    EXPECT_EQ(BufferTell(s.stream), 0x1060u);
}

TEST(FrameFormat, AlignmentAndFirstLineIndent) {
    struct Case {
        uint8_t byte;
        uint8_t alignment;
        int16_t firstIndent;
    };
    // 0xED is 111011 01 in binary: the upper six bits are 59, read as 59 - 64 = -5, and the low
    // two are code 1. Codes 0, 1, 2 and 3 become the host's 2, 1, 4 and 3. An indent outside -30
    // to 30 becomes 0, not the nearest limit, and the alignment still counts.
    const Case cases[] = {
        {0xED, 1, -5},  // indent bits 59, code 1
        {0x7B, 3, 30},  {0x7C, 2, 0},  // 31 lies outside -30..30
        {0x88, 2, -30}, {0x84, 2, 0},  // -31 likewise
        {0x00, 2, 0},   {0x01, 1, 0}, {0x02, 4, 0}, {0x03, 3, 0},
        {0x80, 2, 0},  // -32: outside
        {0x06, 4, 1},   {0xFD, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{c.byte});
        Header h;
        h.alignIndent = c.byte;
        EnteredFrame e(h);
        EXPECT_EQ(e.p->alignment, c.alignment);
        EXPECT_EQ(e.p->firstIndent, c.firstIndent);
    }
}

TEST(FrameFormat, IndentsAndTheirFlags) {
    struct Case {
        const char *name;
        uint8_t flags, left, rightColumn;
        uint16_t leftMargin;
        int16_t rightMargin;
    };
    // The right margin is 65 minus the column and may be negative: 255 gives -190. Flag bit 7
    // forces the left margin to 0 and bit 6 the right one, each without touching the other. A left
    // indent of 0x90 is kept as 144 here, whereas the paragraph-format escape treats it as none.
    const Case cases[] = {
        {"right column 65", 0, 0, 65, 0, 0},
        {"right column 60", 0, 0, 60, 0, 5},
        {"right column 70", 0, 0, 70, 0, -5},
        {"right column 0", 0, 0, 0, 0, 65},
        {"right column 255", 0, 0, 255, 0, -190},
        {"left 10", 0, 10, 65, 10, 0},
        {"left 0x90 counts as 144 here", 0, 0x90, 65, 144, 0},
        {"flags 0xC0", 0xC0, 12, 50, 0, 0},
        {"flag bit 7", 0x80, 12, 50, 0, 15},
        {"flag bit 6", 0x40, 12, 50, 12, 0},
        {"bits 0-5 not read", 0x3F, 12, 50, 12, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.flags = c.flags;
        h.left = c.left;
        h.rightColumn = c.rightColumn;
        EnteredFrame e(h);
        EXPECT_EQ(e.p->leftMargin, c.leftMargin);
        EXPECT_EQ(e.p->rightMargin, c.rightMargin);
    }
}

TEST(FrameFormat, TabByte) {
    struct Case {
        const char *name;
        uint8_t tab;
        uint32_t customTabs;
        uint8_t tabInterval;
        std::vector<uint16_t> firstStops;  // empty: tabStops untouched
    };
    // Bit 6 chooses a ruler, except that 0xFF means no tabs. Bit 7 is masked out of an interval
    // but is part of a ruler's id, so 0x45 and 0xC5 find different records. When no record
    // matches, customTabs is still set to 1 and the old stops remain.
    const Case cases[] = {
        {"interval 5", 0x05, 0, 5, {}},
        {"bit 7 is not part of the interval", 0x85, 0, 5, {}},
        {"interval 0", 0x00, 0, 0, {}},
        {"interval 63", 0x3F, 0, 63, {}},
        {"no tabs", 0xFF, 0, 255, {}},
        // A ruler keeps the previous interval (9 here).
        {"ruler 0x45", 0x45, 1, 9, {5, 10, 15, 0}},
        {"ruler 0xC5", 0xC5, 1, 9, {20, 0}},
        {"ruler 0x7F, which no record carries", 0x7F, 1, 9, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        h.tab = c.tab;
        EnteredFrame e(h, {TabRuler{0x45, {5, 10, 15}}, TabRuler{0xC5, {20}}});
        EXPECT_EQ(e.p->customTabs, c.customTabs);
        EXPECT_EQ(e.p->tabInterval, c.tabInterval);
        // Entries past the ruler's closing 0 are expected to keep the sentinel, so the lookup may
        // not clear the rest of the list.
        std::vector<uint16_t> expected(kTabStopCount, kSentinelStop);
        std::copy(c.firstStops.begin(), c.firstStops.end(), expected.begin());
        EXPECT_EQ(Stops(e.p), expected);
        // The ruler search walks the records before the text, yet the stream must end up at the
        // text start, where decoding begins.
        EXPECT_EQ(BufferTell(e.s.stream), e.p->textStart);
    }
}

TEST(FrameFormat, HeaderCutByTheEndOfTheFile) {
    Placed frame;
    std::vector<uint8_t> bytes = Frame(Header{}, {}, &frame);
    // The right column, alignment and tab bytes are now missing from the file.
    bytes.resize(frame.position + kOffFormat + 2);  // flags and left indent only
    Session s(bytes);
    FilterProc *p = Enter(s, frame);
    // The missing tab byte counts as no tabs.
    EXPECT_EQ(p->tabInterval, 255);
    EXPECT_EQ(p->customTabs, 0u);
}

TEST(FrameFormat, LinkedTextFrameSetsOnlyTheTextBounds) {
    Document doc;
    LinkedText l;
    l.text = Text("abc").LineEnd();
    Placed frame = doc.Add(l);
    Session s(doc.bytes());
    FilterProc *p = s.Internal();
    // Values a reset would not produce, so a reader that touched any of them for a linked text
    // would be noticed.
    p->leftMargin = 10;
    p->rightMargin = -3;
    p->alignment = 4;
    p->firstIndent = 7;
    p = Enter(s, frame, kKindLinkedText);
    // The text of a linked text frame starts 12 bytes in; "abc" and the line end make 4 more.
    EXPECT_EQ(p->textStart, frame.position + 12);
    EXPECT_EQ(p->textEnd, frame.position + 16);
    EXPECT_EQ(p->leftMargin, 10);
    EXPECT_EQ(p->rightMargin, -3);
    EXPECT_EQ(p->alignment, 4);
    EXPECT_EQ(p->firstIndent, 7);
    EXPECT_EQ(p->tabInterval, 9);
    EXPECT_EQ(p->customTabs, 7u);
    EXPECT_EQ(Stops(p), std::vector<uint16_t>(kTabStopCount, kSentinelStop));
    EXPECT_EQ(BufferTell(s.stream), p->textStart);
}

TEST(FrameFormat, LinkedTextFrameKeepsTheFormatOfTheWordFrameBefore) {
    Document doc;
    WordFrame w;
    w.text = Text("a").LineEnd();
    w.format.leftIndent = 10;
    doc.Add(w);
    LinkedText l;
    // The same id appears in the link list, which ties this text to the list's entry.
    l.id = 0x0400;
    l.text = Text("b").LineEnd();
    doc.Add(LinkList{{0x0400}});
    doc.Add(l);
    Announced s(doc);
    ASSERT_EQ(s.ReadSection(), kBreakSection);
    // Makes sure that the walker has already entered the linked text; otherwise the margin below
    // would simply be that of the word frame.
    ASSERT_EQ(s.proc->frameStack[0].kind, kKindLinkedText);
    EXPECT_EQ(s.proc->leftMargin, 10);
    s.host.Clear();
    s.Section();
    s.Read();
    // 10 columns * 144 = 1440: the host is told the inherited indent for a frame with no format
    // header of its own.
    EXPECT_EQ(s.host.calls().at(2).line, "OutParaIndents(1440, 0, 0)");
}

// ---- LoadTabRuler ----

TEST(TabRulerLookup, RulerLengths) {
    auto positions = [](int n) {
        std::vector<uint8_t> v;
        // Positions 2, 4, 6 and so on differ from their indexes, so an entry stored in the wrong
        // place shows up.
        for (int i = 1; i <= n; ++i) v.push_back(static_cast<uint8_t>(i * 2));
        return v;
    };
    struct Case {
        int positions;
        int stored;
    };
    // The list has 32 entries. A ruler of 31 stops still gets its closing 0 in the last entry, one
    // of 32 fills the list with no 0, and of 40 only the first 32 are kept.
    for (const Case c : {Case{3, 3}, Case{31, 31}, Case{32, 32}, Case{40, 32}}) {
        SCOPED_TRACE(c.positions);
        Header h;
        h.tab = 0x45;
        // A record of another id first, and one after that would also match.
        EnteredFrame e(h, {TabRuler{0x44, {1}}, TabRuler{0x45, positions(c.positions)}, TabRuler{0x45, {9}}});
        std::vector<uint16_t> expected(kTabStopCount, kSentinelStop);
        for (int i = 0; i < c.stored; ++i) expected[i] = static_cast<uint16_t>((i + 1) * 2);
        if (c.stored < kTabStopCount) expected[c.stored] = 0;
        EXPECT_EQ(Stops(e.p), expected);
        e.s.host.Clear();
        AnnounceTabStops(e.p);
        // With 32 stored stops no 0 ends the list, so the announcement must also stop at the
        // list's end.
        EXPECT_EQ(e.s.host.Count(kOutTabStop), c.stored);
    }
}

TEST(TabRulerLookup, KeepsTheStreamPosition) {
    EnteredFrame e(Header{}, {TabRuler{0x41, {1}}, TabRuler{0x45, {5, 6}}});
    // One byte past the text start, so that returning there by habit instead of restoring the old
    // position would fail.
    const uint32_t at = e.p->textStart + 1;
    Seek(e.p, at);
    LoadTabRuler(e.p, 0x45);
    EXPECT_EQ(BufferTell(e.s.stream), at);
    EXPECT_EQ(e.p->tabStops[0], 5);
    EXPECT_EQ(e.p->tabStops[1], 6);
    EXPECT_EQ(e.p->tabStops[2], 0);
}

TEST(TabRulerLookup, SearchEndsAtTheText) {
    // A record in the text that looks like the wanted ruler is not one.
    Document doc;
    WordFrame w;
    // This record ends where the text begins, so the search arrives right at the look-alike bytes
    // and must be stopped by textStart.
    w.rulers = {TabRuler{0x41, {1}}};
    w.text = Text().Raw({0x00, 0x00, 0x45, 0x07, 0x00}).LineEnd();
    w.format.tab = 0x45;
    Placed frame = doc.Add(w);
    Session s(doc.bytes());
    FilterProc *p = Enter(s, frame);
    EXPECT_EQ(p->tabStops[0], kSentinelStop);
}

TEST(TabRulerLookup, FirstRecordIsExaminedEvenWithoutRoomForIt) {
    // The text offset says the text starts at offset 89, where the records
    // would begin; the first record there is looked at all the same.
    Placed frame;
    Header h;
    h.tab = 0x45;
    std::vector<uint8_t> bytes = Frame(h, {TabRuler{0x45, {4}}}, &frame);
    // Changes the text offset but leaves the record in place: the text start is compared only
    // after the first record has been examined.
    bytes[frame.position + kOffListOffset] = kOffChildList;
    Session s(bytes);
    FilterProc *p = Enter(s, frame);
    EXPECT_EQ(p->tabStops[0], 4);
    EXPECT_EQ(p->tabStops[1], 0);
}

TEST(TabRulerLookup, RecordsCutByTheEndOfTheFile) {
    Placed frame;
    Header h;
    h.tab = 0x45;
    std::vector<uint8_t> bytes = Frame(h, {TabRuler{0x41, {1, 2, 3, 4, 5, 6}}}, &frame);
    // The 0x41 record does not match and its six positions are cut off, so stepping over it leads
    // past the end of the file.
    bytes.resize(frame.position + kOffChildList + 5);  // inside the first record
    Session s(bytes);
    FilterProc *p = s.Internal();
    p->level = 0;
    p->frameStack[0] = FrameLevel{kKindWordFrame, frame.position, frame.end, 0};
    p->framePos = frame.position;
    // With the limit this far away, only the end of the file can end the search. The fields are
    // set by hand because Enter would take textStart from the frame.
    p->textStart = frame.position + 0x4000;  // far beyond the file
    p->tabStops[0] = kSentinelStop;
    Seek(p, frame.position);
    LoadTabRuler(p, 0x45);
    EXPECT_EQ(p->tabStops[0], kSentinelStop);
    EXPECT_EQ(BufferTell(s.stream), frame.position);
}

// ---- AnnounceTabStops ----

struct Announcement {
    const char *name;
    uint32_t customTabs;
    // The test fills the entries after these with the sentinel.
    std::vector<uint16_t> stops;  // tabStops from the first entry
    uint8_t tabInterval;
    int16_t rightMargin;
    std::vector<int32_t> twips;
};

TEST(TabStops, Announcements) {
    auto every = [](int interval, int count) {
        std::vector<int32_t> v;
        // Stops are multiples of the interval in columns, times 144 twips per column.
        for (int i = 1; i <= count; ++i) v.push_back(interval * i * 144);
        return v;
    };
    std::vector<uint16_t> full(kTabStopCount);
    std::vector<int32_t> fullTwips;
    for (int i = 0; i < kTabStopCount; ++i) {
        // All 32 entries are non-zero, so there is no closing 0 in the list.
        full[i] = static_cast<uint16_t>(i + 1);
        fullTwips.push_back((i + 1) * 144);
    }
    // Interval stops must lie strictly left of column 65 - rightMargin. Interval 5 gives 12 stops
    // (the last at 60) for column 65, but 11 for column 60. Interval 1 with a margin of -190 would
    // allow 254 and is held at 29; interval 127 fits twice, at 127 and 254. Ruler stops go out in
    // stored order up to the first 0.
    const Announcement cases[] = {
        {"ruler order, not sorted", 1, {30, 10, 20, 0}, 5, 0, {4320, 1440, 2880}},
        {"empty ruler", 1, {0, 8}, 5, 0, {}},
        {"32 stops fill the list", 1, full, 5, 0, fullTwips},
        {"interval 5, right column 65", 0, {}, 5, 0, every(5, 12)},
        {"interval 5, right column 60", 0, {}, 5, 5, every(5, 11)},
        {"interval 5, right column 61", 0, {}, 5, 4, every(5, 12)},
        {"at most 29", 0, {}, 1, -190, every(1, 29)},
        {"interval 64", 0, {}, 64, 0, every(64, 1)},
        {"interval 65: the margin column itself is no stop", 0, {}, 65, 0, {}},
        {"interval 127 beyond a wide margin", 0, {}, 127, -190, every(127, 2)},
        {"interval 0", 0, {}, 0, 0, {}},
        {"no tabs", 0, {}, 255, 0, {}},
        {"no tabs, widest margin", 0, {}, 255, -190, {}},
        {"right column 0", 0, {}, 5, 65, {}},
    };
    for (const Announcement &c : cases) {
        SCOPED_TRACE(c.name);
        Session s({});
        FilterProc *p = s.Internal();
        p->customTabs = c.customTabs;
        // Filled before the case's stops are copied in, so reading on past a closing 0 would
        // announce a stop at 0x7777.
        for (uint16_t &t : p->tabStops) t = kSentinelStop;
        std::copy(c.stops.begin(), c.stops.end(), p->tabStops);
        p->tabInterval = c.tabInterval;
        p->rightMargin = c.rightMargin;
        AnnounceTabStops(p);
        std::string expected = "OutTabsBegin()\n";
        for (int32_t t : c.twips) expected += "OutTabStop(1, 0, " + std::to_string(t) + ")\n";
        // The begin and end calls are expected even when there are no stops between them.
        EXPECT_TRACE(s.trace(), expected + "OutTabsEnd()\n");
    }
}

TEST(TabStops, RecordLayout) {
    Session s({});
    FilterProc *p = s.Internal();
    p->customTabs = 1;
    p->tabStops[0] = 255;
    p->tabStops[1] = 0;
    AnnounceTabStops(p);
    // Call 0 is OutTabsBegin, so the first stop's record is call 1.
    const kit::Call &call = s.host.calls().at(1);
    ASSERT_EQ(call.routine, kOutTabStop);
    // 1, 0, 0, 0 as u16 each, then 255 * 144 = 36720 as i32.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x8F, 0, 0};
    // 36720 is 0x8F70, stored low byte first. It exceeds 32767, so a position held in a signed
    // 16-bit value would come out negative and fill the upper bytes with 0xFF.
    EXPECT_EQ(call.data, expected);
}

}  // namespace
}  // namespace fw3
