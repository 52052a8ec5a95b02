// The text decoder: every text byte, every escape, the paragraph-format
// escape's announcements, the start-of-call announcements, the results and
// where each leaves the stream, and the end of a text at textEnd.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "builder/document.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "kit/expect.h"
#include "kit/fixture.h"
#include "kit/session.h"
#include "instance/reads.h"
#include "text/text.h"

namespace fw3 {
namespace {

using build::Document;
using build::ParaFormat;
using build::Placed;
using build::TabRuler;
using build::Text;
using build::WordFrame;
using kit::Opened;

// The header format of the test frames: no indents, alignment code 1 (the
// host's 1, the one that passes tabs on), default stops every 20 columns.
ParaFormat Format() {
    ParaFormat f;
    // Columns are 144 twips wide, so an interval of 20 puts stops at 2880, 5760 and 8640, the
    // three lines in kStart. The fourth would fall at column 80, past the 65 columns (9360 twips)
    // of the text.
    f.tab = build::TabEvery(20);
    return f;
}

// The start-of-call announcements of Format().
constexpr const char *kStart = R"(
    OutMargins(0, 9360)
    OutParaIndents(0, 0, 0)
    OutParaAlign(1)
    OutTabsBegin()
    OutTabStop(1, 0, 2880)
    OutTabStop(1, 0, 5760)
    OutTabStop(1, 0, 8640)
    OutTabsEnd()
)";

std::string Hex(uint16_t c) {
    char buf[16];
    // The width of 2 is only a minimum: a 16-bit value such as 0x12f prints with all three digits,
    // which the page marker cases need.
    std::snprintf(buf, sizeof buf, "0x%02x", c);
    return buf;
}

std::string CharLine(uint16_t c) { return "OutChar(" + Hex(c) + ")\n"; }

// One word frame holding `text`. With `length` set, the frame's text length
// says that many bytes and the rest of the text stays in the block, after
// the text.
struct Fixture {
    Text text;
    // Defaults to Format(), the format whose announcements kStart lists; a test that changes it
    // can no longer compare with kStart.
    ParaFormat format = Format();
    std::vector<TabRuler> rulers;
    // Left empty, the frame keeps the count the builder wrote.
    std::optional<uint16_t> length;
};

// `frame`, when given, receives where the frame lies in the returned bytes, so callers can compare
// stream positions with its end.
std::vector<uint8_t> Build(const Fixture &f, Placed *frame = nullptr) {
    Document doc;
    WordFrame w;
    w.text = f.text;
    w.format = f.format;
    w.rulers = f.rulers;
    Placed placed = doc.Add(w);
    std::vector<uint8_t> bytes = doc.bytes();
    if (f.length) {
        // The count is stored low byte first. Only these two bytes change: the block keeps its
        // size, so frame.end still lies behind the bytes that the shorter count leaves out of the
        // text.
        bytes[placed.position + kOffCount] = static_cast<uint8_t>(*f.length & 0xFF);
        bytes[placed.position + kOffCount + 1] = static_cast<uint8_t>(*f.length >> 8);
    }
    if (frame) *frame = placed;
    return bytes;
}

// A session opened on the frame, with an empty trace; DecodeText is called
// directly, as the read dispatch calls it.
class Decoder {
public:
    explicit Decoder(const Fixture &f) : s(Build(f, &frame)) {
        open = s.openResult;
        p = s.Internal();
    }
    ReadResult Decode() {
        // Each call starts with an empty trace, so a test sees only the latest call. Tests queue
        // their break answers before calling Decode, so clearing must not drop those answers.
        s.host.Clear();
        return DecodeText(s.Internal());
    }
    // The trace after the start-of-call announcements, which must open it.
    std::string Body() const {
        const std::string t = s.trace();
        // The search finds the first OutTabsEnd, which closes the start announcements. Tab lists
        // that a paragraph-format escape announces later stay in the returned part.
        const std::string end = "OutTabsEnd()\n";
        const size_t at = t.find(end);
        // The rfind with position 0 tests for a prefix. On a mismatch the whole trace is returned
        // behind a message, so the caller's comparison fails and shows what was really called.
        if (t.rfind("OutMargins(0, 9360)\n", 0) != 0 || at == std::string::npos)
            return "no start announcements\n" + t;
        return t.substr(at + end.size());
    }
    uint32_t Position() const { return BufferTell(s.stream); }

    // Must stay declared before s: members are initialized in declaration order, and building the
    // bytes for s fills this one in. Declared after s, it would be written before its own
    // initialization.
    Placed frame;
    Opened s;
    FilterProc *p = nullptr;
    int32_t open = -1;
};

// ---- Text bytes ----

TEST(DecodeText, EveryTextByte) {
    // The counter is an int because a uint8_t could never exceed 0xFF and the loop would not end.
    // Zero is left out because it opens an escape.
    for (int b = 1; b <= 0xFF; ++b) {
        if (b == 0x09 || b == 0x0D) continue;  // tab and line end: below
        SCOPED_TRACE(Hex(static_cast<uint16_t>(b)));
        std::string shown;
        if (b >= 0x20 && b <= 0xFD) shown = CharLine(static_cast<uint16_t>(b));
        // 0xFE is the one byte shown through OutCharEx: a space whose second argument is 1, not
        // the byte itself.
        if (b == 0xFE) shown = "OutCharEx(0x20, 1)\n";
        // 0x01-0x08, 0x0A-0x0C, 0x0E-0x1F and 0xFF are ignored.
        Decoder d({Text().Byte(static_cast<uint8_t>(b)).Chars("Z").LineEnd()});
        ASSERT_EQ(d.open, 0);
        EXPECT_EQ(d.Decode(), ReadResult::kFinished);
        // The "Z" behind the tested byte shows that decoding went on in step: an ignored byte that
        // swallowed its neighbour would lose the 0x5a.
        EXPECT_TRACE(d.Body(), shown + "OutChar(0x5a)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    }
}

TEST(DecodeText, TabNeedsLeftAlignmentAndTabs) {
    struct Case {
        const char *name;
        uint8_t alignCode;
        uint8_t tab;
        bool shown;
    };
    // A tab passes only with alignment code 1, which the host sees as 1, and with a tab byte other
    // than kNoTabs. Interval or ruler makes no difference, and codes 0, 2 and 3 drop the tab even
    // though stops are defined.
    const Case cases[] = {
        {"left, interval 5", 1, build::TabEvery(5), true},
        {"left, ruler (interval 0)", 1, 0x45, true},
        {"alignment code 0 (host 2)", 0, build::TabEvery(5), false},
        {"alignment code 2 (host 4)", 2, build::TabEvery(5), false},
        {"alignment code 3 (host 3)", 3, build::TabEvery(5), false},
        {"left, no tabs", 1, build::kNoTabs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f{Text("a").Tab().Chars("b").LineEnd()};
        f.format.alignCode = c.alignCode;
        f.format.tab = c.tab;
        // The ruler is in the frame for every case, so the cases differ only in the format header.
        f.rulers = {TabRuler{0x45, {8}}};
        Decoder d(f);
        ASSERT_EQ(d.Decode(), ReadResult::kFinished);
        // A dropped tab leaves no trace at all, not even a space in its place.
        const std::string tab = c.shown ? "OutSpecial(1, 1)\n" : "";
        EXPECT_TRACE(d.Body(), "OutChar(0x61)\n" + tab + "OutChar(0x62)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    }
}

// ---- Line ends, results and where they leave the stream ----

TEST(DecodeText, LineEndBeforeTextEndIsOnlyASpace) {
    // The text is four bytes: 'A', 0x0D, 'B', 0x0D. Both line ends give a space, but only the one
    // that reaches textEnd also gives the break.
    Decoder d({Text("A").LineEnd().Chars("B").LineEnd()});
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    EXPECT_TRACE(d.Body(), R"(
        OutChar(0x41)
        OutChar(0x20)
        OutChar(0x42)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
}

TEST(DecodeText, LastLineEndEndsTheFrame) {
    Decoder d({Text("AB").LineEnd()});
    EXPECT_EQ(d.Decode(), ReadResult::kFinished);
    // Compares the full trace, not Body(), so the start announcements are checked line by line
    // here.
    EXPECT_TRACE(d.s.trace(), std::string(kStart) + R"(
        OutChar(0x41)
        OutChar(0x42)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
    // Finishing moves the stream to the end of the frame's block and, for a frame at level 0,
    // resets frameKind.
    EXPECT_EQ(d.Position(), d.frame.end);
    EXPECT_EQ(d.p->frameKind, kNoFrame);
}

TEST(DecodeText, HostStopAtTheLastBreakLeavesTheStreamAtTextEnd) {
    // The block goes on after the text with bytes that would show.
    Fixture f{Text("AB").LineEnd().Chars("CD").LineEnd(), Format(), {}, 3};
    Decoder d(f);
    // Without a third argument the answer holds for every break. Passing 1 there, as other tests
    // do, limits it to the first one.
    d.s.host.AnswerBreaks(kBreakParagraph, 1);
    EXPECT_EQ(d.Decode(), ReadResult::kStopped);
    // A stop at the last break does not end the frame yet: the stream waits at textEnd and
    // frameKind stays set, so the ending is left to the next call.
    EXPECT_EQ(d.Position(), d.p->textEnd);
    EXPECT_EQ(d.p->frameKind, kKindWordFrame);

    // The next call shows nothing from beyond the text and ends the frame.
    EXPECT_EQ(d.Decode(), ReadResult::kFinished);
    // The filter leaves out margins, indents, alignment and tabs; any character, break, special or
    // attribute call would mean that bytes beyond the text were decoded or the break was repeated.
    EXPECT_TRACE(d.s.trace({kOutChar, kOutCharEx, kOutBreak, kOutSpecial, kOutCharAttr}), "");
    EXPECT_EQ(d.Position(), d.frame.end);
    EXPECT_EQ(d.p->frameKind, kNoFrame);
}

TEST(DecodeText, TextWithoutFinalBreakEndsAtTextEnd) {
    struct Case {
        const char *name;
        Text text;
        uint16_t length;
        const char *shown;
    };
    // The lengths cut the text at chosen places. Six bytes of the embedded case are the escape's
    // two, the three skipped ones and 'H', so 'I' is never shown, yet attribute 2 is switched off
    // again after 'H'. In "A", line end, "B" the line end leaves one byte to go and is therefore
    // only a space.
    const Case cases[] = {
        {"characters", Text("AB").LineEnd().Chars("CD").LineEnd(), 2, "OutChar(0x41)\nOutChar(0x42)\n"},
        {"embedded text across textEnd", Text().Embedded("HI").Chars("J").LineEnd(), 6,
         "OutCharAttr(2, 1)\nOutChar(0x48)\nOutCharAttr(2, 0)\n"},
        {"line end one byte before the end", Text("A").LineEnd().Chars("B").LineEnd(), 3,
         "OutChar(0x41)\nOutChar(0x20)\nOutChar(0x42)\n"},
        {"empty text", Text("XY").LineEnd(), 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d({c.text, Format(), {}, c.length});
        EXPECT_EQ(d.Decode(), ReadResult::kFinished);
        // None of the cases expects OutBreak: a text that runs out without a final line end
        // finishes without a paragraph break.
        EXPECT_TRACE(d.s.trace({kOutChar, kOutCharEx, kOutBreak, kOutSpecial, kOutCharAttr}), c.shown);
        EXPECT_EQ(d.Position(), d.frame.end);
        EXPECT_EQ(d.p->frameKind, kNoFrame);
    }
}

// The frame is opened normally and then moved one level down by hand, which gives DecodeText the
// state it would find for a member of a container.
TEST(DecodeText, NestedFrameEndsAtItsOwnEntryAndKeepsFrameKind) {
    Decoder d({Text("A").LineEnd()});
    FilterProc *p = d.p;
    // The frame as a container's member: entry 1, the container at entry 0.
    p->frameStack[1] = p->frameStack[0];
    // Entry 0 must be copied to entry 1 before this overwrites it. The container ends four units
    // after the frame, so the position check can tell which of the two ends the decoder used.
    p->frameStack[0] = FrameLevel{kKindContainer, 0, d.frame.end + 4 * kUnit, 1};
    p->level = 1;
    p->stackDepth = 1;
    p->frameKind = kKindContainer;
    EXPECT_EQ(d.Decode(), ReadResult::kFinished);
    EXPECT_EQ(d.Position(), d.frame.end);
    // At level 1 the end of the text must leave frameKind alone, because the container is still
    // being read.
    EXPECT_EQ(p->frameKind, kKindContainer);
}

TEST(DecodeText, EndOfFileEndsTheTextWithoutABreak) {
    Placed frame;
    std::vector<uint8_t> bytes = Build({Text("ABCDEF").LineEnd()}, &frame);
    const uint32_t textStart = frame.position + kOffChildList;  // no rulers
    // Keeps 'A', 'B' and 'C' only, while the frame's count still promises seven bytes, so the file
    // ends before textEnd is reached.
    bytes.resize(textStart + 3);
    Opened s(bytes);
    FilterProc *p = s.Internal();
    // Guards the cut above: if the text began elsewhere, the file would not end after the third
    // character and the expected trace would mean nothing.
    ASSERT_EQ(p->textStart, textStart);
    EXPECT_EQ(DecodeText(p), ReadResult::kFinished);
    EXPECT_TRACE(s.trace({kOutChar, kOutBreak}), "OutChar(0x41)\nOutChar(0x42)\nOutChar(0x43)\n");
    EXPECT_EQ(p->frameKind, kNoFrame);
}

// ---- Start-of-call announcements ----

TEST(DecodeText, StartAnnouncesTheCurrentFormat) {
    Fixture f{Text("x").LineEnd()};
    // The expected twips are 3 * 144 = 432 on the left, (65 - 60) * 144 = 720 on the right and -2
    // * 144 = -288 for the first line. Alignment code 2 becomes the host's 4. An interval of 25
    // gives columns 25 and 50; 75 lies beyond column 60.
    f.format.leftIndent = 3;
    f.format.rightColumn = 60;
    f.format.firstIndent = -2;
    f.format.alignCode = 2;
    f.format.tab = build::TabEvery(25);
    Decoder d(f);
    d.Decode();
    EXPECT_TRACE(d.s.trace({kOutMargins, kOutParaIndents, kOutParaAlign, kOutTabsBegin, kOutTabStop, kOutTabsEnd}),
                 R"(
        OutMargins(0, 9360)
        OutParaIndents(432, 720, -288)
        OutParaAlign(4)
        OutTabsBegin()
        OutTabStop(1, 0, 3600)
        OutTabStop(1, 0, 7200)
        OutTabsEnd()
    )");
}

// ---- Attribute escapes ----

TEST(DecodeText, AttributesSwitchOnlyWhenTheyChange) {
    // Each step is followed by a letter, so the trace shows between which characters a switch
    // happened, and steps that must do nothing show up as adjacent letters.
    Text t;
    t.Attributes(build::kAttr2).Chars("a");                    // 2 on
    t.Attributes(build::kAttr2).Chars("b");                    // again: nothing
    t.Attributes(0).Chars("c");                                // 2 off
    t.Attributes(build::kAttr2 | build::kAttr3).Chars("d");    // 2 and 3 on
    t.Attributes(build::kAttr3).Chars("e");                    // 2 off, 3 stays
    t.Attributes(0xF8 | build::kAttr3).Chars("f");             // bits 3-7 not read: nothing
    t.Attributes(build::kAttr2 | build::kAttr3 | build::kAttr4).Chars("g");
    t.AttributesOff().Chars("h");                              // all off: 2, 4, 3
    t.AttributesOff().Chars("i");                              // none on: nothing
    // Nothing is on at this point, so the escape itself is silent. Were 0x07 taken as an attribute
    // mask, switches would appear before 'j'.
    t.Raw({0x00, 0x85, 0x07, 0x00}).Chars("j");                // all off; the byte is not looked at
    // Switched on just before the last line end, so the attribute is still on when the text
    // finishes.
    t.Attributes(build::kAttr4).LineEnd();
    Decoder d({t});
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    EXPECT_TRACE(d.Body(), R"(
        OutCharAttr(2, 1)
        OutChar(0x61)
        OutChar(0x62)
        OutCharAttr(2, 0)
        OutChar(0x63)
        OutCharAttr(2, 1)
        OutCharAttr(3, 1)
        OutChar(0x64)
        OutCharAttr(2, 0)
        OutChar(0x65)
        OutChar(0x66)
        OutCharAttr(2, 1)
        OutCharAttr(4, 1)
        OutChar(0x67)
        OutCharAttr(2, 0)
        OutCharAttr(4, 0)
        OutCharAttr(3, 0)
        OutChar(0x68)
        OutChar(0x69)
        OutChar(0x6a)
        OutCharAttr(4, 1)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
    // Finishing the frame does not switch attributes off or clear their state; attribute 4 is
    // still recorded.
    EXPECT_EQ(d.p->charAttrs, build::kAttr4);
}

TEST(DecodeText, AttributesCarryOverToTheNextCallUnannounced) {
    // The first call switches attribute 3 on and stops at the paragraph break. The second says
    // nothing about it at its start, but the 3-off call before 'c' proves that the state was kept.
    Decoder d({Text().Attributes(build::kAttr3).Chars("a").Paragraph(Format()).Attributes(0).Chars("c").LineEnd()});
    d.s.host.AnswerBreaks(kBreakParagraph, 1, 1);
    ASSERT_EQ(d.Decode(), ReadResult::kStopped);
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    EXPECT_TRACE(d.Body(), R"(
        OutCharAttr(3, 0)
        OutChar(0x63)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
}

// ---- Page markers ----

std::string Marker(const char *digit, bool attr2On) {
    // The marker is ten hyphens, a space, the digit, a space and ten hyphens again, all through
    // OutCharEx with 2 as second argument.
    std::string hyphens;
    for (int i = 0; i < 10; ++i) hyphens += "OutCharEx(0x2d, 2)\n";
    std::string out = "OutSpecial(4, 1)\n";
    // Attribute 2 is switched on for the marker only if it was off, and then off again after it.
    // If it was already on, neither switch is announced.
    if (!attr2On) out += "OutCharAttr(2, 1)\n";
    out += hyphens + "OutCharEx(0x20, 2)\nOutCharEx(" + digit + ", 2)\nOutCharEx(0x20, 2)\n" + hyphens;
    if (!attr2On) out += "OutCharAttr(2, 0)\n";
    // The break belongs to the marker itself and comes after the attribute has been restored.
    return out + "OutBreak(1, 0) -> 0\n";
}

TEST(DecodeText, PageMarkers) {
    struct Case {
        const char *name;
        Text text;
        std::string shown;
    };
    // The digit is 0x30 plus the number with no split into decimal digits: 12 gives 0x3c. For 0xFF
    // the sum is 0x12f, which would be 0x2f if it were cut to a byte. In the raw case 0xC3 is
    // sub-code 3 with the two top bits set.
    const Case cases[] = {
        {"number 7", Text().PageMarker(7).Chars("Z").LineEnd(), Marker("0x37", false)},
        {"number 12", Text().PageMarker(12).Chars("Z").LineEnd(), Marker("0x3c", false)},
        {"sum in 16 bits", Text().PageMarker(0xFF).Chars("Z").LineEnd(), Marker("0x12f", false)},
        {"attribute 2 already on", Text().Attributes(build::kAttr2).PageMarker(7).Chars("Z").LineEnd(),
         "OutCharAttr(2, 1)\n" + Marker("0x37", true)},
        {"flag bits ignored", Text().Raw({0x00, 0xC3, 0x01, 0x00, 0x00}).Chars("Z").LineEnd(),
         Marker("0x31", false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d({c.text});
        ASSERT_EQ(d.Decode(), ReadResult::kFinished);
        EXPECT_TRACE(d.Body(), c.shown + "OutChar(0x5a)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    }
}

TEST(DecodeText, PageMarkerLeavesTheAttributesAsTheyWere) {
    Decoder d({Text().PageMarker(1).Attributes(build::kAttr2).Chars("Z").LineEnd()});
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    // Attribute 2 was off after the marker, so the escape switches it on.
    EXPECT_TRACE(d.Body(), Marker("0x31", false) + "OutCharAttr(2, 1)\nOutChar(0x5a)\nOutChar(0x20)\n"
                                                   "OutBreak(1, 0) -> 0\n");
}

TEST(DecodeText, HostStopAtAPageMarkerResumesAfterItsTrailingBytes) {
    Decoder d({Text("a").PageMarker(2).Chars("b").LineEnd()});
    // Only the marker's break is answered with 1; the last line end then gets 0, so the second
    // call can finish.
    d.s.host.AnswerBreaks(kBreakParagraph, 1, 1);
    ASSERT_EQ(d.Decode(), ReadResult::kStopped);
    // Past 'a', the escape's two bytes, the number and the two trailing bytes.
    EXPECT_EQ(d.Position(), d.p->textStart + 6);
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    // The second call makes the start announcements again and goes on with 'b'. Resuming two bytes
    // earlier would take the trailing zeros for an escape.
    EXPECT_TRACE(d.s.trace(), std::string(kStart) + "OutChar(0x62)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
}

TEST(DecodeText, PageMarkerAtTheTextEnd) {
    struct Case {
        const char *name;
        uint16_t length;  // of the text 0, 3, 4, 0, 0, 'X', 'Y', 0x0D
    };
    // The end test comes before the two trailing bytes: the text may end
    // after the number byte or after the trailing bytes.
    const Case cases[] = {{"after the number", 3}, {"after the trailing bytes", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d({Text().PageMarker(4).Chars("XY").LineEnd(), Format(), {}, c.length});
        EXPECT_EQ(d.Decode(), ReadResult::kFinished);
        // Both lengths give the whole marker with its break and nothing else: "XY" lies outside
        // the text, and no further break follows.
        EXPECT_TRACE(d.Body(), Marker("0x34", false));
        EXPECT_EQ(d.Position(), d.frame.end);
    }
}

// ---- Special and embedded text, sub-codes without action ----

TEST(DecodeText, SpecialEscapeSkipsOneByte) {
    // The byte after sub-code 7 is skipped whatever its value. In the second escape it is zero;
    // left unskipped, it would join the line end 0x0D to form a new escape and the final break
    // would be lost.
    Decoder d({Text().Raw({0x00, 0x07, 0x51}).Chars("R").Raw({0x00, 0xC7, 0x00}).LineEnd()});
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    EXPECT_TRACE(d.Body(), R"(
        OutSpecial(3, 2)
        OutChar(0x52)
        OutSpecial(3, 2)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
}

TEST(DecodeText, EmbeddedTextIsShownAsItStands) {
    struct Case {
        const char *name;
        Text text;
        const char *shown;
    };
    // Three bytes after the sub-code are skipped, then the characters run up to a zero byte. Each
    // goes out through OutChar unchanged, so 0x09, 0x0D, 0x01, 0xFE and 0xFF lose the meaning they
    // have as plain text. Attribute 2 is switched around each character unless it is already on.
    const Case cases[] = {
        {"attribute 2 around each character", Text().Raw({0x00, 0x0A, 1, 2, 3, 0x48, 0x09, 0x00}),
         "OutCharAttr(2, 1)\nOutChar(0x48)\nOutCharAttr(2, 0)\nOutCharAttr(2, 1)\nOutChar(0x09)\n"
         "OutCharAttr(2, 0)\n"},
        {"attribute 2 on", Text().Attributes(build::kAttr2).Embedded("H"),
         "OutCharAttr(2, 1)\nOutChar(0x48)\n"},
        {"bytes not decoded", Text().Raw({0x00, 0x4A, 0, 0, 0, 0xFE, 0xFF, 0x0D, 0x01, 0x00}),
         "OutCharAttr(2, 1)\nOutChar(0xfe)\nOutCharAttr(2, 0)\nOutCharAttr(2, 1)\nOutChar(0xff)\n"
         "OutCharAttr(2, 0)\nOutCharAttr(2, 1)\nOutChar(0x0d)\nOutCharAttr(2, 0)\nOutCharAttr(2, 1)\n"
         "OutChar(0x01)\nOutCharAttr(2, 0)\n"},
        {"empty", Text().Embedded(""), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case is const and Chars appends to its text, so the common ending is added to a
        // copy.
        Text text = c.text;
        Decoder d({text.Chars("Z").LineEnd()});
        ASSERT_EQ(d.Decode(), ReadResult::kFinished);
        EXPECT_TRACE(d.Body(), std::string(c.shown) + "OutChar(0x5a)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    }
}

TEST(DecodeText, SubCodesWithoutActionRunToTheirZeroByte) {
    for (int sub = 0; sub < 64; ++sub) {
        // These five sub-codes have an action and their own tests; the other 59 are tried with all
        // four settings of the two top bits.
        if (sub == 1 || sub == 3 || sub == 5 || sub == 7 || sub == 10) continue;
        for (int flags : {0x00, 0x40, 0x80, 0xC0}) {
            const uint8_t escape = static_cast<uint8_t>(sub | flags);
            SCOPED_TRACE(Hex(escape));
            Text t;
            std::string shown;
            // Only the exact pair 0, 0 ends at once. Sub-code 0 with a flag bit, such as 0x40,
            // runs to its zero byte like the others.
            if (escape == 0) {
                // 0, 0 is a two-byte escape: the next bytes are text again.
                t.Raw({0x00, 0x00}).Chars("AB");
                shown = "OutChar(0x41)\nOutChar(0x42)\n";
            } else {
                // The 0x41 and 0x0D inside the escape must show neither a character nor a space.
                t.Raw({0x00, escape, 0x41, 0x0D, 0x00});
            }
            Decoder d({t.Chars("Z").LineEnd()});
            ASSERT_EQ(d.Decode(), ReadResult::kFinished);
            EXPECT_TRACE(d.Body(), shown + "OutChar(0x5a)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
        }
    }
}

// ---- Paragraph-format escapes ----

TEST(DecodeText, ParagraphFormatEscapeAnnouncesWhatChanged) {
    struct Case {
        const char *name;
        ParaFormat next;
        const char *announced;
    };
    // Builds a format that differs from Format() only in what `change` sets, so each case isolates
    // one field.
    auto with = [](auto change) {
        ParaFormat f = Format();
        change(f);
        return f;
    };
    // A changed indent announces all indents and then the tabs again, even when the stops stay the
    // same; a changed alignment alone does not touch the tabs. With the right column at 60 the
    // stop at 8640 goes, because it is the margin column itself. 0x94 is 20 with bit 7 set, the
    // same interval as before.
    const Case cases[] = {
        {"same format", Format(), ""},
        {"alignment only", with([](ParaFormat &f) { f.alignCode = 3; }), "OutParaAlign(3)\n"},
        {"alignment code 0", with([](ParaFormat &f) { f.alignCode = 0; }), "OutParaAlign(2)\n"},
        {"left indent", with([](ParaFormat &f) { f.leftIndent = 10; }),
         "OutParaIndents(1440, 0, 0)\nOutTabsBegin()\nOutTabStop(1, 0, 2880)\nOutTabStop(1, 0, 5760)\n"
         "OutTabStop(1, 0, 8640)\nOutTabsEnd()\n"},
        {"right margin column 60", with([](ParaFormat &f) { f.rightColumn = 60; }),
         "OutParaIndents(0, 720, 0)\nOutTabsBegin()\nOutTabStop(1, 0, 2880)\nOutTabStop(1, 0, 5760)\n"
         "OutTabsEnd()\n"},
        {"first-line indent", with([](ParaFormat &f) { f.firstIndent = -5; }),
         "OutParaIndents(0, 0, -720)\nOutTabsBegin()\nOutTabStop(1, 0, 2880)\nOutTabStop(1, 0, 5760)\n"
         "OutTabStop(1, 0, 8640)\nOutTabsEnd()\n"},
        {"indents, alignment, then tabs",
         with([](ParaFormat &f) {
             // With several fields changed the order is fixed: indents, alignment, tabs, whatever
             // order they are set in here.
             f.leftIndent = 2;
             f.alignCode = 3;
         }),
         "OutParaIndents(288, 0, 0)\nOutParaAlign(3)\nOutTabsBegin()\nOutTabStop(1, 0, 2880)\n"
         "OutTabStop(1, 0, 5760)\nOutTabStop(1, 0, 8640)\nOutTabsEnd()\n"},
        {"interval only", with([](ParaFormat &f) { f.tab = build::TabEvery(30); }),
         "OutTabsBegin()\nOutTabStop(1, 0, 4320)\nOutTabStop(1, 0, 8640)\nOutTabsEnd()\n"},
        {"the same interval with bit 7 set", with([](ParaFormat &f) { f.tab = 0x94; }), ""},
        {"a ruler", with([](ParaFormat &f) { f.tab = 0x45; }),
         "OutTabsBegin()\nOutTabStop(1, 0, 432)\nOutTabStop(1, 0, 1008)\nOutTabsEnd()\n"},
        {"no tabs", with([](ParaFormat &f) { f.tab = build::kNoTabs; }), ""},
        {"left indent 0 by flag", with([](ParaFormat &f) {
             f.leftIndent = 10;
             // The flag wins over the stored indent: 10 is in the escape, but the left margin
             // stays 0 and nothing has changed.
             f.zeroLeft = true;
         }),
         ""},
        {"right indent 0 by flag", with([](ParaFormat &f) {
             f.rightColumn = 60;
             // Likewise on the right: column 60 alone would give 720, but the flag keeps the right
             // indent at 0.
             f.zeroRight = true;
         }),
         ""},
        {"left indent of 128 or more is none", with([](ParaFormat &f) { f.leftIndent = 0x90; }), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f{Text("a").Paragraph(c.next).Chars("b").LineEnd()};
        f.rulers = {TabRuler{0x45, {3, 7}}};
        Decoder d(f);
        ASSERT_EQ(d.Decode(), ReadResult::kFinished);
        // The break that ends "a" comes before the announcements, so the host closes the old
        // paragraph under its old format.
        EXPECT_TRACE(d.Body(), std::string("OutChar(0x61)\nOutBreak(1, 0) -> 0\n") + c.announced +
                                   "OutChar(0x62)\nOutChar(0x20)\nOutBreak(1, 0) -> 0\n");
    }
}

// Decodes paragraph "a", then "b" in a format of tab ruler 0x45 (one stop,
// at column 3), then "c" in a format of tab byte `tab`; with `tabs`, a tab
// before "b" and before "c". Under the ruler the tab before "b" becomes
// `tabUnderRuler`; the format of "c" must drop its tab and leave customTabs
// and tabInterval as given.
void ExpectTabsAfterARuler(uint8_t tab, bool tabs, const std::string &tabUnderRuler, uint32_t customTabs,
                           uint8_t tabInterval) {
    ParaFormat ruler = Format(), then = Format();
    ruler.tab = 0x45;
    // This format differs from the ruler's only in its tab byte, so whatever happens at "c" comes
    // from that byte.
    then.tab = tab;
    Text text("a");
    text.Paragraph(ruler);
    if (tabs) text.Tab();
    text.Chars("b").Paragraph(then);
    if (tabs) text.Tab();
    text.Chars("c").LineEnd();
    Fixture f{text};
    f.rulers = {TabRuler{0x45, {3}}};
    Decoder d(f);
    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    // The ruler's stop at column 3 gives 3 * 144 = 432. Nothing stands between the second break
    // and 'c': the new tab byte announces no tabs, and a tab character there must vanish.
    EXPECT_TRACE(d.Body(), R"(
        OutChar(0x61)
        OutBreak(1, 0) -> 0
        OutTabsBegin()
        OutTabStop(1, 0, 432)
        OutTabsEnd()
    )" + tabUnderRuler + R"(
        OutChar(0x62)
        OutBreak(1, 0) -> 0
        OutChar(0x63)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
    EXPECT_EQ(d.p->customTabs, customTabs);
    EXPECT_EQ(d.p->tabInterval, tabInterval);
}

TEST(DecodeText, IntervalZeroAfterARulerAnnouncesNothing) {
    // Interval 0 takes the ruler out of use: customTabs falls to 0, but no empty tab list is sent.
    ExpectTabsAfterARuler(build::TabEvery(0), false, "", 0u, 0);
}

TEST(DecodeText, NoTabsWhileARulerIsInUseDropsTabCharacters) {
    // The escape sets tabInterval to 255 and leaves customTabs at 1, so customTabs alone does not
    // tell whether a tab is shown. A frame header with the same byte sets customTabs to 0.
    ExpectTabsAfterARuler(build::kNoTabs, true, "OutSpecial(1, 1)", 1u, 255);
}

TEST(DecodeText, HostStopAtAParagraphFormatEscapeAnnouncesTheNewFormatNextCall) {
    ParaFormat next = Format();
    next.leftIndent = 10;
    next.rightColumn = 60;
    next.alignCode = 3;
    next.tab = build::TabEvery(30);
    Decoder d({Text("a").Paragraph(next).Chars("b").LineEnd()});
    d.s.host.AnswerBreaks(kBreakParagraph, 1, 1);
    ASSERT_EQ(d.Decode(), ReadResult::kStopped);
    // The stopping call ends at the break; none of the new format's values are sent in it.
    EXPECT_TRACE(d.Body(), "OutChar(0x61)\nOutBreak(1, 0) -> 1\n");
    EXPECT_EQ(d.Position(), d.p->textStart + 8);  // just past the escape

    ASSERT_EQ(d.Decode(), ReadResult::kFinished);
    // All of the new format arrives as start announcements, and no second set of changes follows.
    // The interval of 30 gives one stop at 4320, since column 60 is now the margin.
    EXPECT_TRACE(d.s.trace(), R"(
        OutMargins(0, 9360)
        OutParaIndents(1440, 720, 0)
        OutParaAlign(3)
        OutTabsBegin()
        OutTabStop(1, 0, 4320)
        OutTabsEnd()
        OutChar(0x62)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
    )");
}

TEST(DecodeText, ParagraphFormatEscapeAtTheTextEnd) {
    ParaFormat next = Format();
    next.leftIndent = 10;
    // Eight bytes are 'a' and the seven of the escape, so the text ends exactly behind the escape
    // and "XY" is outside.
    Fixture f{Text("a").Paragraph(next).Chars("XY").LineEnd(), Format(), {}, 8};
    Decoder d(f);
    EXPECT_EQ(d.Decode(), ReadResult::kFinished);
    // The break ends the text; the new format is not announced.
    EXPECT_TRACE(d.Body(), "OutChar(0x61)\nOutBreak(1, 0) -> 0\n");
    EXPECT_EQ(d.Position(), d.frame.end);
    // The escape's values are stored even though they are never announced.
    EXPECT_EQ(d.p->leftMargin, 10);
}

TEST(DecodeText, HostStopAtALineEndResumesRightAfterIt) {
    Decoder d({Text("a").LineEnd().Chars("b").LineEnd()});
    d.s.host.AnswerBreaks(kBreakParagraph, 1);
    // Only the last line end breaks; an early one is a space and nothing more.
    ASSERT_EQ(d.Decode(), ReadResult::kStopped);
    EXPECT_EQ(d.Position(), d.p->textEnd);
    EXPECT_TRACE(d.Body(), "OutChar(0x61)\nOutChar(0x20)\nOutChar(0x62)\nOutChar(0x20)\nOutBreak(1, 0) -> 1\n");
}

TEST(DecodeText, AnswersOtherThanOneDoNotStop) {
    // Only exactly 1 stops. 0x10001 has 1 in its low 16 bits, so a comparison of only that half
    // would stop wrongly.
    for (int32_t answer : {0, 2, -1, 0x10001}) {
        SCOPED_TRACE(answer);
        Decoder d({Text("a").Paragraph(Format()).Chars("b").PageMarker(1).Chars("c").LineEnd()});
        d.s.host.AnswerBreaks(kBreakParagraph, answer);
        EXPECT_EQ(d.Decode(), ReadResult::kFinished);
        // The three breaks come from the paragraph-format escape, the page marker and the last
        // line end.
        EXPECT_EQ(d.s.host.Breaks(kBreakParagraph), 3);
        EXPECT_EQ(d.Position(), d.frame.end);
    }
}

}  // namespace
}  // namespace fw3
