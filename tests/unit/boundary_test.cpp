// The filter's boundary: the routine table, the instance and its stream, the
// output-routine slots and the user words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "instance/filter_proc.h"
#include "instance/output.h"
#include "kit/expect.h"
#include "kit/memory_file.h"
#include "kit/recording_host.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using kit::MemoryFile;
using kit::RecordingHost;

// Checks the calls through which a host and the filter meet: filling the routine table, creating
// an instance, attaching a stream and installing output routines. The table tests fill a marked
// array and look at which entries changed. The instance tests share a fixture that allocates the
// instance first and leaves the stream to each test, because attaching it resets the output slots
// and so must come before any install. Calls that should change nothing are checked by comparing
// the instance byte for byte before and after.
template <typename Fn>
VwRoutine R(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

// Fills table entries and slots beforehand, so that an entry still holding its address was not
// written.
void FW3_CALL Sentinel() {}
int32_t FW3_CALL MyChar(uint16_t, uint32_t, uint32_t) { return 0; }
// Answers 5 because the do-nothing routine answers 0: the result alone tells which of the two ran.
int32_t FW3_CALL MyBreak(uint16_t, uint32_t, uint32_t, uint32_t) { return 5; }

// The expected table. Index i holds entry i + 1, so VwDoSpecial, the nineteenth entry, is at index
// 18.
const std::vector<VwRoutine> &TableOrder() {
    static const std::vector<VwRoutine> order = {
        R(&VwStreamOpen),     R(&VwStreamSection),  R(&VwStreamRead),       R(&VwStreamTell),
        R(&VwStreamSeek),     R(&VwGetInfo),        R(&VwGetData),          R(&VwSetData),
        R(&VwLocalUp),        R(&VwLocalDown),      R(&VwAllocProc),        R(&VwFreeProc),
        R(&VwSetUser),        R(&VwSetSoRtn),       R(&VwStreamClose),      R(&VwGetSectionData),
        R(&VwSetSectionData), R(&VwStreamReadRecord), R(&VwDoSpecial)};
    return order;
}

// `entries` is the count told to VwGetRtns and `room` the real size of the array. They differ on
// purpose: a count of 3 still writes 18 entries, so `room` must never be below 18, whatever the
// count.
std::vector<VwRoutine> FetchTable(uint16_t entries, size_t room) {
    std::vector<VwRoutine> table(room, R(&Sentinel));
    VwGetRtns(table.data(), entries);
    return table;
}

TEST(RoutineTable, HoldsTheNineteenRoutinesInTableOrder) {
    std::vector<VwRoutine> table = FetchTable(19, 19);
    for (size_t i = 0; i < 19; ++i) EXPECT_EQ(table[i], TableOrder()[i]) << "entry " << i + 1;
}

TEST(RoutineTable, EighteenEntriesLeaveTheNineteenthAlone) {
    std::vector<VwRoutine> table = FetchTable(18, 19);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(table[i], TableOrder()[i]) << "entry " << i + 1;
    EXPECT_EQ(table[18], R(&Sentinel));
}

TEST(RoutineTable, EntriesBeyondTheNineteenthAreNotTouched) {
    std::vector<VwRoutine> table = FetchTable(25, 25);
    EXPECT_EQ(table[18], R(&VwDoSpecial));
    for (size_t i = 19; i < 25; ++i) EXPECT_EQ(table[i], R(&Sentinel)) << "entry " << i + 1;
}

TEST(RoutineTable, ACountBelowEighteenStillFillsEighteenEntries) {
    std::vector<VwRoutine> table = FetchTable(3, 19);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(table[i], TableOrder()[i]) << "entry " << i + 1;
    EXPECT_EQ(table[18], R(&Sentinel));
}

// As a signed 16-bit value 0xFFFF would be -1, below 19, and the nineteenth entry would be left
// out. Room for 19 is enough, since nothing is written beyond that entry.
TEST(RoutineTable, TheCountIsComparedUnsigned) {
    std::vector<VwRoutine> table = FetchTable(0xFFFF, 19);
    EXPECT_EQ(table[18], R(&VwDoSpecial));
}

// A fresh instance with a stream over an empty file.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        p = VwAllocProc();
        ASSERT_NE(p, nullptr);
    }
    // Runs even when SetUp failed, so `p` may be null here. The stream goes down before the
    // instance is freed. A test that takes the stream down itself must set `stream` to null, or it
    // would be taken down twice.
    void TearDown() override {
        if (stream != nullptr) {
            HostFile *back = nullptr;
            VwLocalDown(stream, &back);
        }
        VwFreeProc(p);
    }
    // Discards whatever the slots held, so tests call it before they install routines.
    void LocalUp() {
        VwLocalUp(file.host(), &stream, p);
        ASSERT_NE(stream, nullptr);
    }
    // A raw copy of the whole record, pointers and padding included, so that a stray write to any
    // field shows in a comparison.
    std::vector<uint8_t> Bytes() const {
        const auto *b = reinterpret_cast<const uint8_t *>(p);
        return std::vector<uint8_t>(b, b + sizeof(FilterProc));
    }

    FilterProc *p = nullptr;
    StreamBuffer *stream = nullptr;
    MemoryFile file;
};

TEST_F(InstanceTest, ANewInstanceIsZeroFilled) {
    EXPECT_EQ(Bytes(), std::vector<uint8_t>(sizeof(FilterProc), 0));
}

TEST_F(InstanceTest, EachInstanceIsItsOwnRecord) {
    FilterProc *q = VwAllocProc();
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    p->frameId = 7;
    EXPECT_EQ(q->frameId, 0);
    VwFreeProc(q);
}

TEST_F(InstanceTest, LocalUpCreatesTheStreamOverTheHostsFile) {
    LocalUp();
    EXPECT_EQ(stream->file, file.host());
    EXPECT_EQ(stream->remaining, 0);
    EXPECT_EQ(stream->filled, 0u);
    EXPECT_EQ(stream->windowPos, 0u);
    EXPECT_TRUE(file.log.empty()) << "creating the stream calls no host member";
}

TEST_F(InstanceTest, LocalUpResetsEverySlotToTheDoNothingRoutine) {
    LocalUp();
    for (int n = 1; n <= kOutRoutineCount; ++n) EXPECT_EQ(p->routines[SlotOf(n)], DefaultRoutine(n)) << n;
}

TEST_F(InstanceTest, LocalUpKeepsTheUserWordsAndTheStreamField) {
    VwSetUser(0x11111111, 0x22222222, p);
    // Only an address to recognise, never followed as a stream. It differs from null and from the
    // new stream, so it shows that VwLocalUp hands the stream out through its argument and does
    // not write `p->stream`.
    auto *marker = reinterpret_cast<StreamBuffer *>(&file);
    p->stream = marker;
    LocalUp();
    EXPECT_EQ(p->user1, 0x11111111u);
    EXPECT_EQ(p->user2, 0x22222222u);
    EXPECT_EQ(p->stream, marker);
}

TEST_F(InstanceTest, ARoutineInstalledBeforeLocalUpIsLost) {
    VwSetSoRtn(kOutChar, R(&MyChar), p);
    EXPECT_EQ(p->routines[SlotOf(kOutChar)], R(&MyChar));
    LocalUp();
    EXPECT_EQ(p->routines[SlotOf(kOutChar)], DefaultRoutine(kOutChar));
}

TEST_F(InstanceTest, LocalDownGivesTheHostFileBackAndLeavesTheInstanceAlone) {
    LocalUp();
    std::vector<uint8_t> before = Bytes();
    HostFile *back = nullptr;
    VwLocalDown(stream, &back);
    stream = nullptr;
    EXPECT_EQ(back, file.host());
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(file.log.empty()) << "the host closes its own file";
}

TEST_F(InstanceTest, SetSoRtnStoresARoutineInTheSlotOfItsNumber) {
    LocalUp();
    VwSetSoRtn(kOutBreak, R(&MyBreak), p);
    EXPECT_EQ(p->routines[SlotOf(kOutBreak)], R(&MyBreak));
    EXPECT_EQ(OutBreak(p, kBreakParagraph, 0), 5);
}

// Uses plain indexes instead of SlotOf, so that an error in that mapping cannot hide itself. Every
// slot gets the sentinel first; indexes 12 and 16 then show that the reordering stays within 13 to
// 15.
TEST_F(InstanceTest, SlotsAreStoredInTheOrderOneToThirteenFifteenSixteenFourteen) {
    LocalUp();
    for (int n = 1; n <= kOutRoutineCount; ++n) VwSetSoRtn(static_cast<int16_t>(n), R(&Sentinel), p);
    VwSetSoRtn(14, R(&MyChar), p);
    VwSetSoRtn(15, R(&MyBreak), p);
    VwSetSoRtn(16, R(&VwDoSpecial), p);
    EXPECT_EQ(p->routines[13], R(&MyBreak));      // number 15
    EXPECT_EQ(p->routines[14], R(&VwDoSpecial));  // number 16
    EXPECT_EQ(p->routines[15], R(&MyChar));       // number 14
    EXPECT_EQ(p->routines[12], R(&Sentinel));     // number 13
    EXPECT_EQ(p->routines[16], R(&Sentinel));     // number 17
}

// Takes the values next to the valid range and both ends of int16_t. Comparing the whole instance
// also catches a write that misses the slots but lands in another field.
TEST_F(InstanceTest, NumbersOutsideOneToSixtyFiveChangeNoSlot) {
    LocalUp();
    std::vector<uint8_t> before = Bytes();
    for (int16_t n : {int16_t{0}, int16_t{66}, int16_t{-1}, int16_t{-32768}, int16_t{32767}})
        VwSetSoRtn(n, R(&Sentinel), p);
    EXPECT_EQ(Bytes(), before);
}

// A slot must never hold null after an install, for any number. The break routine's answer falls
// from 5 back to 0.
TEST_F(InstanceTest, ANullRoutineInstallsTheDoNothingRoutine) {
    LocalUp();
    VwSetSoRtn(kOutBreak, R(&MyBreak), p);
    VwSetSoRtn(kOutBreak, nullptr, p);
    EXPECT_EQ(p->routines[SlotOf(kOutBreak)], DefaultRoutine(kOutBreak));
    EXPECT_EQ(OutBreak(p, kBreakParagraph, 0), 0);
    for (int n = 1; n <= kOutRoutineCount; ++n) {
        VwSetSoRtn(static_cast<int16_t>(n), nullptr, p);
        EXPECT_NE(p->routines[SlotOf(n)], nullptr) << n;
    }
}

TEST_F(InstanceTest, TheDoNothingRoutinesAnswerZeroAndStoreNothing) {
    LocalUp();
    TabStopRecord stop{};
    ColumnInfoRecord column{};
    FieldInfoRecord field{};
    CellEmptyRecord empty{};
    CellTextRecord cell{};
    // A pattern no routine would leave by chance: it survives only if the query routine stores
    // nothing through the pointer.
    uint32_t answer = 0xA5A5A5A5;
    OutChar(p, 0x41);
    OutCharEx(p, 0x20, 1);
    OutSpecial(p, 1, 1);
    OutCharAttr(p, 2, 1);
    OutParaAlign(p, 1);
    OutParaIndents(p, 0, 0, 0);
    OutTabsBegin(p);
    OutTabStop(p, &stop);
    OutTabsEnd(p);
    OutMargins(p, 0, 9360);
    EXPECT_EQ(OutBreak(p, kBreakParagraph, 0), 0);
    EXPECT_EQ(OutBreak(p, kBreakCell, 0), 0);
    OutCellEmpty(p, &empty);
    OutCellText(p, &cell, 0, nullptr, 0);
    OutFieldEmpty(p, 0);
    OutFieldText(p, nullptr, 0, 0);
    OutColumnsBegin(p);
    OutColumnInfo(p, &column);
    OutColumnsEnd(p);
    OutFieldsBegin(p);
    OutFieldInfo(p, &field);
    OutFieldsEnd(p);
    OutSectionType(p, 0);
    OutSectionName(p, "");
    OutQuery(p, 1, &answer);
    EXPECT_EQ(answer, 0xA5A5A5A5u);
}

TEST_F(InstanceTest, InstallingFourteenFifteenOrSixteenReachesExactlyThatNumber) {
    LocalUp();
    RecordingHost host;
    host.Install(p);
    CellEmptyRecord empty{32, 9, {}};
    CellTextRecord cell{6, 0, 0};
    OutCellEmpty(p, &empty);                               // number 14
    OutCellText(p, &cell, 1, "x", 0);                        // number 15
    // The slot holds a generic routine pointer, so it is cast to a callable type and called
    // directly, without arguments.
    reinterpret_cast<void(FW3_CALL *)()>(p->routines[SlotOf(16)])();  // number 16, never called by the filter
    EXPECT_TRACE(host.trace(), R"(
        OutCellEmpty(32, 9)
        OutCellText(6, 0, 0, 1, "x")
        OutRoutine16()
    )");
    // These are routine numbers, not slot indexes: number 14 is stored at index 15 and number 15
    // at index 13.
    EXPECT_EQ(host.calls()[0].routine, 14);
    EXPECT_EQ(host.calls()[1].routine, 15);
}

// Install is told not to set user words, so the first call shows the zeros of a new instance. The
// second shows that words set later reach a routine already installed.
TEST_F(InstanceTest, ANewInstancePassesZeroUserWordsUntilSetUser) {
    LocalUp();
    RecordingHost host;
    host.Install(p, kit::LinkedFilter(), /*setUserWords=*/false);
    OutChar(p, 0x41);
    VwSetUser(0x11111111, 0x22222222, p);
    OutChar(p, 0x42);
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[0].user1, 0u);
    EXPECT_EQ(host.calls()[0].user2, 0u);
    EXPECT_EQ(host.calls()[1].user1, 0x11111111u);
    EXPECT_EQ(host.calls()[1].user2, 0x22222222u);
}

// The negative indents check that signs survive the call, and the two user words differ so that a
// swap would show.
TEST_F(InstanceTest, EveryOutputRoutineReceivesItsArgumentsThenTheUserWords) {
    LocalUp();
    RecordingHost host;
    host.Install(p, kit::LinkedFilter(), /*setUserWords=*/false);
    VwSetUser(0xCAFEF00D, 0x0BADBEEF, p);
    OutParaIndents(p, -1440, 720, -144);
    CellTextRecord cell{6, 2, 5};
    OutCellText(p, &cell, 2, "ab", 0);
    OutFieldText(p, "xyz", 3, 0);
    EXPECT_TRACE(host.trace(), R"(
        OutParaIndents(-1440, 720, -144)
        OutCellText(6, 2, 5, 2, "ab")
        OutFieldText("xyz", 3, 0)
    )");
    // The trace lines carry only the routine's own arguments, so the user words are checked here.
    for (const kit::Call &c : host.calls()) {
        EXPECT_EQ(c.user1, 0xCAFEF00Du) << c.line;
        EXPECT_EQ(c.user2, 0x0BADBEEFu) << c.line;
    }
}

// The stream is still up after VwStreamClose; TearDown takes it down as usual.
TEST_F(InstanceTest, StreamCloseAndDoSpecialDoNothing) {
    LocalUp();
    std::vector<uint8_t> before = Bytes();
    VwStreamClose();
    VwDoSpecial();
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(file.log.empty());
}

// Passes by returning. TearDown relies on this when the allocation in SetUp failed.
TEST(Instance, FreeProcOfNullReleasesNothing) { VwFreeProc(nullptr); }

}  // namespace
}  // namespace fw3
