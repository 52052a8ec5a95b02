// The test kit itself: the trace format, the recording host on a real
// instance, the memory file and the trace comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instance/output.h"
#include "builder/document.h"
#include "kit/damage.h"
#include "kit/expect.h"
#include "kit/memory_file.h"
#include "kit/recording_host.h"
#include "kit/session.h"
#include "kit/trace.h"

namespace fw3::kit {
namespace {

// Tests the kit that the other tests lean on, from the text of one trace line up to whole
// documents. The first group fixes the line format and holds TraceLine and the buffer-writing
// AppendTraceCall to the same text. The next group calls the Out routines directly on an instance
// from an empty Session and compares what the recording host kept. The session tests then open and
// read documents built in memory, one of them through a replaced read routine that reports no end.
// The last tests cover the memory file with its injected failures and the seeded damage functions.
TEST(TraceFormat, CharactersAreHexWithAtLeastTwoDigits) {
    EXPECT_EQ(TraceLine("OutChar").Char(0x41).str(), "OutChar(0x41)");
    EXPECT_EQ(TraceLine("OutChar").Char(0x09).str(), "OutChar(0x09)");
    EXPECT_EQ(TraceLine("OutChar").Char(0xFE).str(), "OutChar(0xfe)");
    EXPECT_EQ(TraceLine("OutChar").Char(0x1234).str(), "OutChar(0x1234)");
}

TEST(TraceFormat, OtherNumbersAreDecimalAndSigned) {
    EXPECT_EQ(TraceLine("OutParaIndents").Num(0).Num(720).Num(-720).str(), "OutParaIndents(0, 720, -720)");
    EXPECT_EQ(TraceLine("OutCharEx").Char(0x20).Num(1).str(), "OutCharEx(0x20, 1)");
    // 4294967295 must not come out as -1, so Num has to hold the whole unsigned 32-bit range as
    // well as negative numbers.
    EXPECT_EQ(TraceLine("OutBreak").Num(5).Num(4294967295u).Answer(0).str(), "OutBreak(5, 4294967295) -> 0");
}

TEST(TraceFormat, RoutinesWithoutArguments) { EXPECT_EQ(TraceLine("OutTabsBegin").str(), "OutTabsBegin()"); }

TEST(TraceFormat, AnswersFollowTheCall) {
    EXPECT_EQ(TraceLine("OutBreak").Num(1).Num(0).Answer(1).str(), "OutBreak(1, 0) -> 1");
    // AnswerWord pads to eight hex digits, so 0x00020001 keeps its leading zeros, while Answer
    // above prints plain decimal.
    EXPECT_EQ(TraceLine("OutQuery").Num(1).AnswerWord(0x00020001).str(), "OutQuery(1) -> 0x00020001");
    EXPECT_EQ(TraceLine("OutQuery").Num(1).AnswerWord(0xABCDEF01u).str(), "OutQuery(1) -> 0xabcdef01");
}

TEST(TraceFormat, StringsEscapeQuoteBackslashAndNonPrintingBytes) {
    // The size less one leaves out the literal's own closing zero. The bytes 0x01, 0x7f and 0xff
    // are escaped, while the tilde and the space print as they are.
    const char text[] = "a\"b\\c\x01\x7f\xff~ ";
    EXPECT_EQ(QuoteText(text, sizeof text - 1), R"("a\"b\\c\x01\x7f\xff~ ")");
}

TEST(TraceFormat, TextStopsAtItsLengthOrItsFirstZero) {
    EXPECT_EQ(QuoteText("abcdef", 3), "\"abc\"");
    const char withZero[] = {'a', 'b', 0, 'c'};
    // The length allows four bytes, but the zero at index 2 ends the text after two.
    EXPECT_EQ(QuoteText(withZero, 4), "\"ab\"");
    // A null pointer gives the bare word without quotes, which keeps it apart from a text that
    // reads "null".
    EXPECT_EQ(QuoteText(nullptr, 3), "null");
    // Never reads past the length: the byte after it is not a zero here.
    const char unterminated[2] = {'x', 'y'};
    EXPECT_EQ(QuoteText(unterminated, 2), "\"xy\"");
}

TEST(TraceFormat, LinesAndDiff) {
    // Trimming blanks and dropping empty lines is what lets expected traces be written as indented
    // raw strings.
    EXPECT_EQ(TraceLines("\n   OutChar(0x41)  \n\n\tOutTabsEnd()\n"),
              (std::vector<std::string>{"OutChar(0x41)", "OutTabsEnd()"}));
    EXPECT_EQ(TraceDiff("OutChar(0x41)\n", "  OutChar(0x41)"), "");
    // Lines found only in the first text get a minus and those only in the second a plus, with the
    // plus line first; equal texts give an empty result.
    EXPECT_EQ(TraceDiff("A()\nB()\nC()\n", "A()\nX()\nC()\n"), "  A()\n+ X()\n- B()\n  C()\n");
}

// The lines the host library makes straight into an output (after what
// it holds already) are the lines of the kit, for every kind of argument.
TEST(TraceFormat, LinesMadeIntoAnOutputAreTheSameLines) {
    const TabStopRecord stop{1, 0, 2, 0, -1440};
    CellEmptyRecord empty{};
    empty.size = 32;
    empty.code = 9;
    ColumnInfoRecord column{48, 0, 9, "AB"};
    FieldInfoRecord field{60, 0, 12, "N\"a\\me\x01\xE9", 12, 0, 0, 0, 2};
    const CellTextRecord cell{6, 1, 5};
    // Its first twelve bytes end with 0x7f, so the case with length 12 cuts the text just before
    // 0xff. The OutFieldText case passes 200, far beyond the text, and there the closing zero must
    // end it.
    const char text[] = "cell \"text\"\x7f\xff and more";
    uint32_t answer = 0x00020001;
    using host::AppendTraceCall;
    using host::TraceCall;
    struct Case {
        std::string line, ours;
    };
    // Starts the buffer with a line of its own, so an append that cleared or overwrote earlier
    // text would fail. The false passed to each append leaves out the line end, because str() has
    // none.
    auto both = [](auto expected, auto append) {
        host::TraceBuffer out;
        out.Append("before\n");
        append(out);
        return Case{"before\n" + expected.str(), std::string(out.view())};
    };
    // The number after the routine, or after the flag in the append form, is the routine's answer;
    // it shows for OutBreak, while the OutChar lines carry none. Cases 1 and 9 are checked by
    // index below, so put new cases at the end or change those indexes.
    const Case cases[] = {
        both(TraceCall<kOutChar>(0, nullptr, uint16_t{0x41}),
             [](host::TraceBuffer &o) { AppendTraceCall<kOutChar>(o, false, 0, uint16_t{0x41}); }),
        both(TraceCall<kOutChar>(0, nullptr, uint16_t{0x1234}),
             [](host::TraceBuffer &o) { AppendTraceCall<kOutChar>(o, false, 0, uint16_t{0x1234}); }),
        both(TraceCall<kOutCharEx>(0, nullptr, uint16_t{0xA0}, uint16_t{1}),
             [](host::TraceBuffer &o) { AppendTraceCall<kOutCharEx>(o, false, 0, uint16_t{0xA0}, uint16_t{1}); }),
        both(TraceCall<kOutBreak>(-7, nullptr, uint16_t{4}, uint32_t{4294967295u}),
             [](host::TraceBuffer &o) { AppendTraceCall<kOutBreak>(o, false, -7, uint16_t{4}, uint32_t{4294967295u}); }),
        both(TraceCall<kOutParaIndents>(0, nullptr, int32_t{INT32_MIN}, int32_t{720}, int32_t{-720}),
             [](host::TraceBuffer &o) {
                 // INT32_MIN is the edge case for a number writer: its positive counterpart does
                 // not fit in int32_t, so simple negation would overflow.
                 AppendTraceCall<kOutParaIndents>(o, false, 0, int32_t{INT32_MIN}, int32_t{720}, int32_t{-720});
             }),
        both(TraceCall<kOutTabStop>(0, nullptr, &stop), [&](host::TraceBuffer &o) { AppendTraceCall<kOutTabStop>(o, false, 0, &stop); }),
        both(TraceCall<kOutCellEmpty>(0, nullptr, static_cast<const CellEmptyRecord *>(&empty)),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutCellEmpty>(o, false, 0, static_cast<const CellEmptyRecord *>(&empty)); }),
        both(TraceCall<kOutColumnInfo>(0, nullptr, static_cast<const ColumnInfoRecord *>(&column)),
             [&](host::TraceBuffer &o) {
                 AppendTraceCall<kOutColumnInfo>(o, false, 0, static_cast<const ColumnInfoRecord *>(&column));
             }),
        both(TraceCall<kOutFieldInfo>(0, nullptr, static_cast<const FieldInfoRecord *>(&field)),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutFieldInfo>(o, false, 0, static_cast<const FieldInfoRecord *>(&field)); }),
        both(TraceCall<kOutCellText>(0, nullptr, &cell, uint16_t{12}, text, uint16_t{0}),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutCellText>(o, false, 0, &cell, uint16_t{12}, text, uint16_t{0}); }),
        both(TraceCall<kOutCellText>(0, nullptr, &cell, uint16_t{0}, static_cast<const char *>(nullptr), uint16_t{0}),
             [&](host::TraceBuffer &o) {
                 // A null text with length 0 must give null here as well, not an empty pair of
                 // quotes.
                 AppendTraceCall<kOutCellText>(o, false, 0, &cell, uint16_t{0}, static_cast<const char *>(nullptr), uint16_t{0});
             }),
        both(TraceCall<kOutFieldText>(0, nullptr, text, uint16_t{200}, uint16_t{3}),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutFieldText>(o, false, 0, text, uint16_t{200}, uint16_t{3}); }),
        both(TraceCall<kOutSectionName>(0, nullptr, text),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutSectionName>(o, false, 0, text); }),
        both(TraceCall<kOutQuery>(0, nullptr, uint16_t{1}, &answer),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutQuery>(o, false, 0, uint16_t{1}, &answer); }),
        both(TraceCall<kOutQuery>(0, nullptr, uint16_t{1}, static_cast<uint32_t *>(nullptr)),
             [&](host::TraceBuffer &o) { AppendTraceCall<kOutQuery>(o, false, 0, uint16_t{1}, static_cast<uint32_t *>(nullptr)); }),
        both(TraceCall<kOutTabsBegin>(0, nullptr), [](host::TraceBuffer &o) { AppendTraceCall<kOutTabsBegin>(o, false, 0); }),
    };
    for (const Case &c : cases) EXPECT_EQ(c.ours, c.line);
    // With its line end, for the output of `fw3 trace`.
    host::TraceBuffer out;
    // With the flag set each call ends its own line, so two calls in a row give two complete
    // lines.
    AppendTraceCall<kOutBreak>(out, true, 1, uint16_t{1}, uint32_t{0});
    AppendTraceCall<kOutChar>(out, true, 0, uint16_t{0x7A});
    EXPECT_EQ(out.view(), "OutBreak(1, 0) -> 1\nOutChar(0x7a)\n");
    // Fixed texts for two cases, since the loop above only shows that both ways agree and would
    // pass if both made the same mistake.
    EXPECT_EQ(cases[1].line, "before\nOutChar(0x1234)");
    EXPECT_EQ(cases[9].line, "before\nOutCellText(6, 1, 5, 12, \"cell \\\"text\\\"\\x7f\")");
}

TEST(TraceFormat, EveryCharacterLineAsPrintfWroteIt) {
    host::TraceBuffer out;
    for (bool lineEnd : {false, true}) {
        // The counter is wider than the character on purpose: a uint16_t would wrap from 0xFFFF to
        // 0 and the loop would not end.
        for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
            out.clear();
            host::AppendTraceCall<kOutChar>(out, lineEnd, 0, static_cast<uint16_t>(ch));
            // The longest line, OutChar(0xffff) with its line end, takes 16 characters and a
            // closing zero.
            char expected[32];
            std::snprintf(expected, sizeof expected, "OutChar(0x%02x)%s", static_cast<unsigned>(ch), lineEnd ? "\n" : "");
            // An assertion that ends the test at the first difference; otherwise one fault could
            // report up to 131072 failures.
            ASSERT_EQ(out.view(), expected);
        }
    }
}

TEST(TraceFormat, ACopiedLineGoesOnOnItsOwn) {
    TraceLine a("OutX");
    a.Num(1);
    // The copy is taken while the argument list is still open. Later arguments go to b alone, and
    // str() closes each list for itself, so a still reads OutX(1).
    TraceLine b = a;
    b.Num(2).Answer(3);
    EXPECT_EQ(a.str(), "OutX(1)");
    EXPECT_EQ(b.str(), "OutX(1, 2) -> 3");
}

// An instance with the recording host installed, without a document.
class RecordingHostTest : public ::testing::Test {
protected:
    // The empty list is the document's content: the session still gives an instance with the host
    // installed, which is all that direct calls to the Out routines need.
    RecordingHostTest() : s({}) {}
    FilterProc *p() { return s.proc; }
    Session s;
};

// Calls the routines in a fixed order with at least one call for each shape of argument: plain
// numbers, records, counted texts and null texts. The trace below must show them in that same
// order, so a new call here needs its line at the matching place.
TEST_F(RecordingHostTest, RecordsEveryRoutineTheFilterCalls) {
    TabStopRecord stop{1, 0, 0, 0, 720};
    ColumnInfoRecord column{};
    column.size = 48;
    column.width = 9;
    std::strcpy(column.name, "A");
    FieldInfoRecord field{};
    field.size = 60;
    field.width = 9;
    std::strcpy(field.name, "Name");
    field.fieldCode = 12;
    CellEmptyRecord empty{};
    empty.size = 32;
    empty.code = 9;
    CellTextRecord cell{6, 1, 0};
    uint32_t answer = 0;

    OutChar(p(), 0x41);
    OutCharEx(p(), 0x20, 1);
    OutSpecial(p(), 1, 1);
    OutCharAttr(p(), 2, 1);
    OutParaAlign(p(), 1);
    OutParaIndents(p(), 0, 720, -720);
    OutTabsBegin(p());
    OutTabStop(p(), &stop);
    OutTabsEnd(p());
    OutMargins(p(), 0, 9360);
    OutBreak(p(), 1, 0);
    OutCellEmpty(p(), &empty);
    OutCellText(p(), &cell, 3, "abc", 0);
    OutCellText(p(), &cell, 0, nullptr, 0);
    OutFieldEmpty(p(), 0);
    OutFieldText(p(), "abc", 3, 0);
    OutFieldText(p(), nullptr, 0, 0);
    OutColumnsBegin(p());
    OutColumnInfo(p(), &column);
    OutColumnsEnd(p());
    OutFieldsBegin(p());
    OutFieldInfo(p(), &field);
    OutFieldsEnd(p());
    OutSectionType(p(), 0);
    OutSectionName(p(), "Memo");
    // Has to be set before the call, because the host stores this value through the pointer while
    // OutQuery runs.
    s.host.queryAnswer = 0x00020001;
    OutQuery(p(), 1, &answer);
    EXPECT_EQ(answer, 0x00020001u);

    // No break rule is set in this test, so OutBreak shows the host's default answer of 0.
    EXPECT_TRACE(s.trace(), R"(
        OutChar(0x41)
        OutCharEx(0x20, 1)
        OutSpecial(1, 1)
        OutCharAttr(2, 1)
        OutParaAlign(1)
        OutParaIndents(0, 720, -720)
        OutTabsBegin()
        OutTabStop(1, 0, 720)
        OutTabsEnd()
        OutMargins(0, 9360)
        OutBreak(1, 0) -> 0
        OutCellEmpty(32, 9)
        OutCellText(6, 1, 0, 3, "abc")
        OutCellText(6, 1, 0, 0, null)
        OutFieldEmpty(0)
        OutFieldText("abc", 3, 0)
        OutFieldText(null, 0, 0)
        OutColumnsBegin()
        OutColumnInfo(48, 9, "A")
        OutColumnsEnd()
        OutFieldsBegin()
        OutFieldInfo(60, 9, "Name", 12, 0)
        OutFieldsEnd()
        OutSectionType(0)
        OutSectionName("Memo")
        OutQuery(1) -> 0x00020001
    )");
}

// Uses one routine without an answer and one with an answer, so both forms of call are seen to
// pass the words on. The first word is asked of this host object, the second is a constant of its
// class.
TEST_F(RecordingHostTest, EveryCallReceivesTheHostsUserWords) {
    OutChar(p(), 0x41);
    OutBreak(p(), 2, 0);
    for (const Call &c : s.host.calls()) {
        EXPECT_EQ(c.user1, s.host.user1());
        EXPECT_EQ(c.user2, RecordingHost::kUser2);
    }
}

TEST_F(RecordingHostTest, KeepsACopyOfEachRecord) {
    TabStopRecord stop{1, 0, 0, 0, 1440};
    OutTabStop(p(), &stop);
    ASSERT_EQ(s.host.calls().size(), 1u);
    // data holds the whole record byte for byte, while args below holds just the three values that
    // the trace line prints.
    ASSERT_EQ(s.host.calls()[0].data.size(), sizeof stop);
    EXPECT_EQ(std::memcmp(s.host.calls()[0].data.data(), &stop, sizeof stop), 0);
    EXPECT_EQ(s.host.calls()[0].args, (std::vector<int64_t>{1, 0, 1440}));
}

TEST_F(RecordingHostTest, BreakAnswersFollowTheRules) {
    // The last argument picks which break of that kind gets the answer: of the three paragraph
    // breaks below, they are answered 0, 1, 0. The cell rule names no position and answers the
    // first cell break with 7. A kind without a rule, such as 5, gets 0.
    s.host.AnswerBreaks(kBreakParagraph, 1, 2);  // only the second paragraph break
    s.host.AnswerBreaks(kBreakCell, 7);
    EXPECT_EQ(OutBreak(p(), 1, 0), 0);
    EXPECT_EQ(OutBreak(p(), 1, 0), 1);
    EXPECT_EQ(OutBreak(p(), 1, 0), 0);
    EXPECT_EQ(OutBreak(p(), 4, 0), 7);
    EXPECT_EQ(OutBreak(p(), 5, 96), 0);
    // Counts one kind only: three of the five breaks made above.
    EXPECT_EQ(s.host.Breaks(kBreakParagraph), 3);
    EXPECT_TRACE(s.host.trace({kOutBreak}), R"(
        OutBreak(1, 0) -> 0
        OutBreak(1, 0) -> 1
        OutBreak(1, 0) -> 0
        OutBreak(4, 0) -> 7
        OutBreak(5, 96) -> 0
    )");
}

TEST_F(RecordingHostTest, AQueryTheHostLeavesUnansweredStoresNothing) {
    // An empty optional makes the host leave the caller's variable alone, so the value set
    // beforehand must survive and the trace says none.
    s.host.queryAnswer.reset();
    uint32_t answer = 0x11223344;
    OutQuery(p(), 1, &answer);
    EXPECT_EQ(answer, 0x11223344u);
    EXPECT_EQ(s.trace(), "OutQuery(1) -> none\n");
}

TEST_F(RecordingHostTest, ARoutineTheFilterNeverCallsIsRecordedByNumber) {
    // SlotOf turns the routine number into an index of the table. The entry is cast to a function
    // without arguments or result before the call, and FW3_CALL keeps the calling convention in
    // that type.
    reinterpret_cast<void(FW3_CALL *)()>(p()->routines[SlotOf(16)])();
    EXPECT_EQ(s.trace(), "OutRoutine16()\n");
}

TEST_F(RecordingHostTest, TwoHostsOnTwoInstancesKeepTheirOwnCalls) {
    // Both sessions live at the same time, so calls kept in storage shared between hosts would
    // turn up in both traces.
    Session other({});
    OutChar(p(), 0x41);
    OutChar(other.proc, 0x42);
    EXPECT_EQ(s.trace(), "OutChar(0x41)\n");
    EXPECT_EQ(other.trace(), "OutChar(0x42)\n");
}

TEST_F(RecordingHostTest, OnCallSeesEachCallAsItHappens) {
    std::vector<std::string> seen;
    // The line is read inside the callback, so the host must have finished the text of the call
    // before it runs onCall.
    s.host.onCall = [&](const Call &c) { seen.push_back(c.line); };
    OutChar(p(), 0x41);
    OutTabsEnd(p());
    EXPECT_EQ(seen, (std::vector<std::string>{"OutChar(0x41)", "OutTabsEnd()"}));
}

TEST(FilterApiTable, HoldsTheRoutinesOfTheTable) {
    const FilterApi &api = LinkedFilter();
    // Compares addresses because members with the same signature could be exchanged in the table
    // and still compile.
    EXPECT_EQ(api.StreamOpen, &VwStreamOpen);
    EXPECT_EQ(api.GetInfo, &VwGetInfo);
    EXPECT_EQ(api.SetSoRtn, &VwSetSoRtn);
    EXPECT_EQ(api.StreamReadRecord, &VwStreamReadRecord);
    EXPECT_EQ(api.DoSpecial, &VwDoSpecial);
}

TEST(SessionDriver, ReadsEverySectionToTheEndOfTheDocument) {
    build::Document doc;
    doc.Add(build::WordFrame{.text = build::Text("A").LineEnd()});
    // Each frame becomes a section of its own, and each is read to its end in one call, which
    // gives the 2 reads below.
    doc.Add(build::WordFrame{.text = build::Text("B").LineEnd()});
    Session s(doc.bytes());
    ASSERT_TRUE(s.ReadAll());
    EXPECT_EQ(s.openResult, 0);
    EXPECT_EQ(s.info.typeCode, 122);
    EXPECT_EQ(s.reads, 2);
    // The line end arrives as the character 0x20 followed by break 1. The first section closes
    // with break 3 and the last one with break 2.
    EXPECT_TRACE(s.host.trace({kOutSectionType, kOutChar, kOutBreak}), R"(
        OutSectionType(0)
        OutChar(0x41)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(3, 0) -> 0
        OutSectionType(0)
        OutChar(0x42)
        OutChar(0x20)
        OutBreak(1, 0) -> 0
        OutBreak(2, 0) -> 0
    )");
}

// Having no frame is not a failure for ReadAll: it returns true without a single read, and the
// reason stays in openResult.
TEST(SessionDriver, ADocumentWithoutAFrameHasNothingToRead) {
    build::Document doc;
    doc.Add(build::Block(build::kKindFiller, 0x0101));
    Session s(doc.bytes());
    EXPECT_TRUE(s.ReadAll());
    EXPECT_EQ(s.openResult, VW_STREAM_OPEN_NO_FRAME);
    EXPECT_EQ(s.reads, 0);
    EXPECT_EQ(s.trace(), "");
}

TEST(SessionDriver, ReadSectionStopsAtTheSectionsEnd) {
    build::Document doc;
    doc.Add(build::WordFrame{.text = build::Text("A").Paragraph({}).Chars("B").LineEnd()});
    Session s(doc.bytes());
    // A nonzero answer to the paragraph break makes the filter return early from its read.
    // ReadSection must then read again until the section ends, which gives the second read.
    s.host.AnswerBreaks(kBreakParagraph, 1, /*nth=*/1);
    // ReadAll is not used here, so the test makes the steps itself in their order: open the
    // document, start the section, read it.
    ASSERT_EQ(s.Open(), 0);
    s.Section();
    EXPECT_EQ(s.ReadSection(), kBreakDocument);
    EXPECT_EQ(s.reads, 2) << "the host stopped the first read at the paragraph break";
}

// A filter whose reads never come to a section's end.
uint16_t FW3_CALL EndlessRead(StreamBuffer *, FilterProc *) { return 0; }

TEST(SessionDriver, AFilterThatDoesNotEndRunsOutOfReads) {
    build::Document doc;
    doc.Add(build::WordFrame{.text = build::Text("A").LineEnd()});
    // A copy of the table, so replacing StreamRead does not touch the table that other sessions
    // use.
    FilterApi endless = LinkedFilter();
    endless.StreamRead = &EndlessRead;
    Session s(doc.bytes(), endless);
    // The limit turns an endless loop into a false result after exactly ten reads.
    EXPECT_FALSE(s.ReadAll(10));
    EXPECT_EQ(s.reads, 10);
    std::string trace = DocumentTrace(doc.bytes(), endless);
    // The closing message is 19 characters with its line end. A trace shorter than that would make
    // the start position wrap round, and substr would throw.
    EXPECT_EQ(trace.substr(trace.size() - 19), "read limit reached\n");
}

TEST(SessionDriver, InternalGivesTheInstanceWithItsStream) {
    Session s({1, 2, 3});
    // Open has not been called, so the stream must be attached to the instance when the session is
    // constructed.
    EXPECT_EQ(s.Internal()->stream, s.stream);
}

TEST(MemoryFile, ReadsSeeksAndTellsLikeAFile) {
    MemoryFile f({1, 2, 3, 4, 5});
    HostFile *h = f.host();
    uint8_t buf[8] = {};
    // Both start at 99 so that a call which stored nothing would be noticed.
    uint32_t count = 99, pos = 99;
    EXPECT_EQ(h->Seek(h, 0, 3), 0);
    // From position 3 only two of the five bytes are left. A short read still answers 0, and so
    // does the read at the end of the file with a count of 0; the count alone shows the end.
    EXPECT_EQ(h->Read(h, buf, 8, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(h->Read(h, buf, 8, &count), 0);
    EXPECT_EQ(count, 0u);
    // Origin 2 counts from the end: the offset travels as an unsigned word, 4294967294 for -2, and
    // 5 - 2 gives position 3. The log prints the word unsigned.
    EXPECT_EQ(h->Seek(h, 2, static_cast<uint32_t>(-2)), 0);
    EXPECT_EQ(h->Tell(h, &pos), 0);
    EXPECT_EQ(pos, 3u);
    EXPECT_NE(h->Seek(h, 2, static_cast<uint32_t>(-6)), 0);  // before the start
    EXPECT_EQ(f.log, (std::vector<std::string>{"Seek(0, 3)", "Read(8) -> 2", "Read(8) -> 0", "Seek(2, 4294967294)",
                                               "Tell() -> 3", "Seek(2, 4294967290) failed"}));
    EXPECT_EQ(f.Calls("Read"), 2);
    // The failed seek is counted as well as the two that worked.
    EXPECT_EQ(f.Calls("Seek"), 3);
}

TEST(MemoryFile, InjectedFailuresAndShortReads) {
    MemoryFile f({1, 2, 3, 4, 5});
    HostFile *h = f.host();
    uint8_t buf[8] = {};
    uint32_t count = 0;
    // The limit caps a read below both the 8 bytes asked for and the 5 there are, and the call
    // still succeeds.
    f.readLimit = 2;
    EXPECT_EQ(h->Read(h, buf, 8, &count), 0);
    EXPECT_EQ(count, 2u);
    f.failRead = true;
    // Lets a failing read store a count all the same, so that callers can be tested for trusting
    // the count before the result.
    f.countOnFailure = 5;
    EXPECT_NE(h->Read(h, buf, 8, &count), 0);
    EXPECT_EQ(count, 5u);
    f.failTell = true;
    EXPECT_NE(h->Tell(h, &count), 0);
    EXPECT_EQ(f.log.back(), "Tell() failed");
}

TEST(Damage, IsDeterministicPerSeed) {
    // All bytes are equal, so a difference between two results can come only from the damage
    // itself.
    std::vector<uint8_t> doc(256, 0x41);
    EXPECT_EQ(Damage(doc, 7, 10), Damage(doc, 7, 10));
    EXPECT_NE(Damage(doc, 7, 10), Damage(doc, 8, 10));
    EXPECT_NE(Damage(doc, 7, 10), doc);
    EXPECT_LT(Truncate(doc, 3).size(), doc.size());
    // Each side builds its own generator, so equal first values show that the sequence depends on
    // the seed and not on state shared between generators.
    EXPECT_EQ(Random(1).Next(), Random(1).Next());
}

}  // namespace
}  // namespace fw3::kit
