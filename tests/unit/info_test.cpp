// The information queries and the two save blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "instance/filter_proc.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

// Checks what the information queries answer and how many bytes they write, then checks the copies
// of the two save blocks between an instance and a plain buffer. Ask fills a 32-byte area with
// 0xAA and makes one query; Word reads the answer from that area and Written measures how far the
// write went. The SaveBlockTest tests copy blocks in and out of an instance whose bytes follow a
// known pattern, so an offset that is wrong shows as a wrong value. The last test repeats the
// copies on a live session, where neither the file nor the host may be called.
constexpr uint8_t kUntouched = 0xAA;

struct Answer {
    int32_t result;
    std::array<uint8_t, 32> area;
};

Answer Ask(uint16_t code) {
    Answer a{};
    a.area.fill(kUntouched);
    a.result = VwGetInfo(a.area.data(), code);
    return a;
}

// Joins the bytes low byte first: 748 arrives as 0xEC, 0x02 and becomes 236 + 2 * 256.
uint16_t Word(const Answer &a) { return static_cast<uint16_t>(a.area[0] | a.area[1] << 8); }

// The number of bytes at the start of the area that the query wrote.
size_t Written(const Answer &a) {
    // Scans back from the end, so the result is the position after the last byte that differs from
    // 0xAA. A zero high byte still counts: the answer 48 is written as 0x30, 0x00 and gives 2.
    size_t n = a.area.size();
    while (n > 0 && a.area[n - 1] == kUntouched) --n;
    return n;
}

struct WordQuery {
    uint16_t code;
    uint16_t value;
};

class SixteenBitQuery : public ::testing::TestWithParam<WordQuery> {};

TEST_P(SixteenBitQuery, AnswersOneWord) {
    Answer a = Ask(GetParam().code);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(Word(a), GetParam().value);
    EXPECT_LE(Written(a), 2u);
}

// The generated test name is built from the code, so a code can be listed only once; gtest wants
// unique names within a suite.
INSTANTIATE_TEST_SUITE_P(Info, SixteenBitQuery,
                         ::testing::Values(WordQuery{kInfoStreamDataSize, 48}, WordQuery{kInfoCode3, 0},
                                           WordQuery{kInfoCode4, 400}, WordQuery{kInfoCode5, 440},
                                           WordQuery{kInfoCode6, 1}, WordQuery{kInfoCode10, 0},
                                           WordQuery{kInfoSectionDataSize, 748}),
                         [](const auto &info) { return "Code" + std::to_string(info.param.code); });

TEST(Info, Code2AnswersTheSizeOfTheSavedGroupsAndTheWorkingArea) {
    Answer a = Ask(kInfoProcSize);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(Word(a), offsetof(FilterProc, routines));
    // The offset depends on the width of a pointer, so the fixed number is compared only where
    // pointers take 4 bytes.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(Word(a), 3448);
    }
    EXPECT_LE(Written(a), 2u);
}

TEST(Info, TheSizeAnswersMatchTheInstanceLayout) {
    // StreamData ends where SectionData begins; SectionData ends with its
    // last reserved bytes, and the working area follows.
    EXPECT_EQ(Word(Ask(kInfoStreamDataSize)), offsetof(FilterProc, frameStack));
    // The two blocks lie end to end: 48 + 748 = 796, which must be the offset just after
    // sectionReserved.
    EXPECT_EQ(Word(Ask(kInfoStreamDataSize)) + Word(Ask(kInfoSectionDataSize)),
              offsetof(FilterProc, sectionReserved) + sizeof(FilterProc::sectionReserved));
    // Not an equality, because alignment may put padding between byte 796 and the first member of
    // the working area.
    EXPECT_GE(offsetof(FilterProc, stream), size_t{VW_STREAM_DATA_SIZE + VW_SECTION_DATA_SIZE});
}

TEST(Info, Code7WritesTheOneFormatIdAndNothingAfterIt) {
    Answer a = Ask(kInfoFormatIds);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(Word(a), 1203);
    // An exact count works here because 1203 is 0x04B3, and its high byte 0x04 differs from the
    // fill.
    EXPECT_EQ(Written(a), 2u);
}

TEST(Info, Code8WritesTheBuildDateInTwelveBytes) {
    Answer a = Ask(kInfoBuildDate);
    EXPECT_EQ(a.result, 1);
    // Eleven characters and the closing zero make twelve bytes; memcmp, unlike strcmp, compares
    // that zero too.
    EXPECT_EQ(std::memcmp(a.area.data(), "Jan 30 1996\0", 12), 0);
    EXPECT_EQ(a.area[12], kUntouched);
}

TEST(Info, Code9WritesTheBuildTimeInNineBytes) {
    Answer a = Ask(kInfoBuildTime);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(std::memcmp(a.area.data(), "08:57:33\0", 9), 0);
    EXPECT_EQ(a.area[9], kUntouched);
}

TEST(Info, Code12AnswersAThirtyTwoBitWord) {
    Answer a = Ask(kInfoCode12);
    EXPECT_EQ(a.result, 1);
    uint32_t word = 0;
    // The word is read in the machine's own byte order, and memcpy asks for no alignment of the
    // area.
    std::memcpy(&word, a.area.data(), 4);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(a.area[4], kUntouched);
}

TEST(Info, AnUnknownCodeAnswersZeroAndWritesNothing) {
    for (uint16_t code : {uint16_t{0}, uint16_t{13}, uint16_t{14}, uint16_t{0xFFFF}}) {
        Answer a = Ask(code);
        EXPECT_EQ(a.result, 0) << code;
        EXPECT_EQ(Written(a), 0u) << code;
    }
}

TEST(Info, IsReachedThroughTheRoutineTable) {
    // The variable has room for two bytes only, so this call relies on the query writing no more
    // than one word.
    uint16_t answer = 0;
    EXPECT_EQ(kit::LinkedFilter().GetInfo(&answer, kInfoSectionDataSize), 1);
    EXPECT_EQ(answer, 748);
}

// ---- The save blocks ----

// A bare instance whose every byte holds a pattern.
class SaveBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        p = VwAllocProc();
        ASSERT_NE(p, nullptr);
        // 251 is a prime below 256, so the pattern does not line up with powers of two: byte 256
        // holds 5, not 0. Pointer members are overwritten as well, so until TearDown the instance
        // serves only for raw copies.
        for (size_t i = 0; i < sizeof(FilterProc); ++i) Raw()[i] = static_cast<uint8_t>(i % 251);
    }
    void TearDown() override {
        // Clears the pattern first, so that VwFreeProc does not meet pattern bytes in the place of
        // pointers.
        std::memset(p, 0, sizeof(FilterProc));
        VwFreeProc(p);
    }
    uint8_t *Raw() { return reinterpret_cast<uint8_t *>(p); }
    std::vector<uint8_t> Bytes() { return std::vector<uint8_t>(Raw(), Raw() + sizeof(FilterProc)); }
    FilterProc *p = nullptr;
};

TEST_F(SaveBlockTest, GetDataCopiesTheFirstFortyEightBytes) {
    std::vector<uint8_t> block(64, kUntouched);
    VwGetData(block.data(), p);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 48), std::vector<uint8_t>(Raw(), Raw() + 48));
    EXPECT_EQ(block[48], kUntouched);
}

TEST_F(SaveBlockTest, SetDataWritesExactlyTheStreamData) {
    // The snapshot is taken before the call and compared over the whole instance, so a stray write
    // at any offset fails the test.
    std::vector<uint8_t> expected = Bytes();
    std::fill(expected.begin(), expected.begin() + 48, 0x5A);
    std::vector<uint8_t> block(48, 0x5A);
    VwSetData(block.data(), p);
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(SaveBlockTest, GetSectionDataCopiesTheSevenHundredFortyEightBytesAfterIt) {
    std::vector<uint8_t> block(800, kUntouched);
    VwGetSectionData(block.data(), p);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 748),
              std::vector<uint8_t>(Raw() + 48, Raw() + 48 + 748));
    // One byte too many would put pattern byte 796 here, which is 796 % 251 = 43 and not 0xAA.
    EXPECT_EQ(block[748], kUntouched);
}

TEST_F(SaveBlockTest, SetSectionDataWritesExactlyTheSectionData) {
    std::vector<uint8_t> expected = Bytes();
    std::fill(expected.begin() + 48, expected.begin() + 48 + 748, 0x5A);
    std::vector<uint8_t> block(748, 0x5A);
    VwSetSectionData(block.data(), p);
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(SaveBlockTest, GetAfterSetGivesTheBlockBack) {
    std::vector<uint8_t> stream(48), section(748);
    // Both sequences differ from the fixture's pattern and from each other, so a set that did
    // nothing, or that took the wrong block, would not compare equal.
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(3 * i + 1);
    for (size_t i = 0; i < section.size(); ++i) section[i] = static_cast<uint8_t>(7 * i + 2);
    std::vector<uint8_t> back(48), sectionBack(748);
    VwSetData(stream.data(), p);
    VwGetData(back.data(), p);
    VwSetSectionData(section.data(), p);
    VwGetSectionData(sectionBack.data(), p);
    EXPECT_EQ(back, stream);
    EXPECT_EQ(sectionBack, section);
}

TEST_F(SaveBlockTest, TheBlocksHoldTheNamedFields) {
    std::vector<uint8_t> stream(48), section(748);
    VwGetData(stream.data(), p);
    VwGetSectionData(section.data(), p);
    uint32_t framePos = 0;
    std::memcpy(&framePos, stream.data() + 4, 4);
    EXPECT_EQ(framePos, p->framePos);
    uint32_t textStart = 0;
    // Offsets count from the start of the block: 740 here is byte 788 of the instance, and level
    // at 160 is byte 208.
    std::memcpy(&textStart, section.data() + 740, 4);
    EXPECT_EQ(textStart, p->textStart);
    EXPECT_EQ(section[160], p->level);
}

TEST(SaveBlocks, PuttingBlocksBackNeitherMovesTheStreamNorCallsTheHost) {
    kit::Session s(std::vector<uint8_t>(100, 7));
    BufferSeek(s.stream, 40, kSeekSet);
    GetByte(s.stream);
    // Drops the calls made by the seek and the read above, so the log can show only what the block
    // copies cause.
    s.file.ClearLog();
    uint32_t position = BufferTell(s.stream);
    std::vector<uint8_t> stream(48, 0), section(748, 0);
    VwGetData(stream.data(), s.proc);
    VwGetSectionData(section.data(), s.proc);
    // Changes the low byte of the saved position, so the last check can tell that the block really
    // went back while the stream stayed where it was.
    stream[0] = 99;  // savedPos
    VwSetData(stream.data(), s.proc);
    VwSetSectionData(section.data(), s.proc);
    EXPECT_EQ(BufferTell(s.stream), position);
    EXPECT_TRUE(s.file.log.empty());
    EXPECT_TRUE(s.host.calls().empty());
    EXPECT_EQ(s.proc->savedPos, 99u);
}

}  // namespace
}  // namespace fw3
