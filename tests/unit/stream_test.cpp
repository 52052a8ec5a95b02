// The buffered input stream over the host's file: the window, its fills and
// seeks, and what the host sees of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instance/filter_proc.h"
#include "kit/memory_file.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using kit::MemoryFile;
using Log = std::vector<std::string>;

// Byte i of a test file: distinct across window boundaries.
uint8_t At(uint32_t i) { return static_cast<uint8_t>(i % 251); }

// Since 2048 is no multiple of 251, bytes one window apart differ: At(0) is 0 and At(2048) is 40,
// so a read from the wrong window shows up.
std::vector<uint8_t> FileOf(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = At(i);
    return bytes;
}

class StreamTest : public ::testing::Test {
protected:
    // Each test calls this once before it touches `b` or `p`. The ASSERT macros return from the
    // function they stand in, so this must return void, and a failure ends only Open and not the
    // calling test.
    void Open(std::vector<uint8_t> bytes) {
        file.bytes = std::move(bytes);
        b = BufferCreate(file.host());
        ASSERT_NE(b, nullptr);
        p = VwAllocProc();
        // GetWord and the shorthands take the instance, so `p` has to lead to the same stream that
        // the tests inspect through `b`.
        p->stream = b;
    }
    void TearDown() override {
        if (b != nullptr) {
            // Freeing a stream hands back the host file it was created with, and this is checked
            // after every test of the fixture.
            EXPECT_EQ(BufferFree(b), file.host());
        }
        VwFreeProc(p);
    }
    // Reads `n` bytes and checks each against the file.
    void ReadChecked(uint32_t from, uint32_t n) {
        // `i` is the logical position and holds only if the stream already stands at `from`;
        // nothing here seeks.
        for (uint32_t i = from; i < from + n; ++i) ASSERT_EQ(GetByte(b), At(i)) << "byte " << i;
    }

    MemoryFile file;
    StreamBuffer *b = nullptr;
    FilterProc *p = nullptr;
};

TEST_F(StreamTest, ANewStreamHasAnEmptyWindowAtPositionZero) {
    Open(FileOf(10));
    EXPECT_EQ(b->remaining, 0);
    EXPECT_EQ(b->filled, 0u);
    EXPECT_EQ(b->windowPos, 0u);
    EXPECT_EQ(b->file, file.host());
    EXPECT_EQ(BufferTell(b), 0u);
    // Creation makes no host call. The first read is put off until a byte is asked for.
    EXPECT_TRUE(file.log.empty());
}

TEST_F(StreamTest, TheFirstGetAsksThePositionReadsAWindowAndReturnsTheFirstByte) {
    Open(FileOf(3000));
    EXPECT_EQ(GetByte(b), At(0));
    // A fill asks the host for its position, seeks only if that differs from the stream's own,
    // then asks for a whole window.
    EXPECT_EQ(file.log, (Log{"Tell() -> 0", "Read(2048) -> 2048"}));
    EXPECT_EQ(BufferTell(b), 1u);
}

TEST_F(StreamTest, TheFirstGetSeeksTheHostBackWhenItsFileHasMoved) {
    Open(FileOf(3000));
    file.position = 100;
    EXPECT_EQ(GetByte(b), At(0));
    // The log gives the origin before the offset, the reverse of BufferSeek's arguments. The host
    // stands at 100 while the window is due at 0, hence the absolute seek to 0.
    EXPECT_EQ(file.log, (Log{"Tell() -> 100", "Seek(0, 0)", "Read(2048) -> 2048"}));
}

TEST_F(StreamTest, AFileOfThreeThousandBytesReadByteByByte) {
    Open(FileOf(3000));
    ReadChecked(0, 3000);
    // 3000 bytes take two fills, 2048 and then the remaining 952. The second still asks for 2048,
    // and the end is not noticed until the 3001st get.
    EXPECT_EQ(file.log, (Log{"Tell() -> 0", "Read(2048) -> 2048", "Tell() -> 2048", "Read(2048) -> 952"}));
    EXPECT_EQ(BufferTell(b), 3000u);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(file.log.back(), "Read(2048) -> 0");
    // A get that yields the end value still moves the logical position by one, so callers that
    // count positions stay in step.
    EXPECT_EQ(BufferTell(b), 3001u);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(BufferTell(b), 3002u);
}

TEST_F(StreamTest, EveryGetPastTheEndAsksTheHostAgain) {
    Open(FileOf(5));
    ReadChecked(0, 5);
    file.ClearLog();
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(GetByte(b), kEndOfData);
    // The end is not remembered: with nothing buffered, each get runs a complete fill again.
    EXPECT_EQ(file.log, (Log{"Tell() -> 5", "Read(2048) -> 0", "Tell() -> 5", "Read(2048) -> 0"}));
}

TEST_F(StreamTest, ASkipPastTheEndCountsLikeAGet) {
    Open(FileOf(2));
    SkipByte(b);
    SkipByte(b);
    SkipByte(b);
    EXPECT_EQ(BufferTell(b), 3u);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(BufferTell(b), 4u);
    // The first skip reads the two bytes, the second needs no read, and the third skip and the get
    // each ask again and receive nothing.
    EXPECT_EQ(file.Calls("Read"), 3);
}

TEST_F(StreamTest, SkipStepsOverOneByte) {
    Open(FileOf(3000));
    SkipByte(b);
    EXPECT_EQ(GetByte(b), At(1));
    // The skip and the get above took bytes 0 and 1. These 2046 skips use up the first window, so
    // the next skip has to trigger a fill.
    for (int i = 2; i < 2048; ++i) SkipByte(b);
    SkipByte(b);  // the first byte of the second window
    EXPECT_EQ(GetByte(b), At(2049));
}

TEST_F(StreamTest, ASeekInsideTheWindowCallsNoHostMember) {
    Open(FileOf(3000));
    ReadChecked(0, 500);
    file.ClearLog();
    EXPECT_EQ(BufferSeek(b, 1000, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(1000));
    EXPECT_EQ(BufferSeek(b, 10, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(10));
    // 2047 is the last buffered byte and so the highest target that is still served without the
    // host.
    EXPECT_EQ(BufferSeek(b, 2047, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(2047));
    EXPECT_TRUE(file.log.empty());
}

TEST_F(StreamTest, ASeekToTheEndOfTheBufferedDataEmptiesTheWindow) {
    Open(FileOf(3000));
    GetByte(b);
    file.ClearLog();
    // 2048 is one past the last buffered byte and counts as outside the window. The seek goes to
    // the host although its file already stands there after the first read.
    EXPECT_EQ(BufferSeek(b, 2048, kSeekSet), 0);
    EXPECT_EQ(file.log, (Log{"Seek(0, 2048)"}));
    EXPECT_EQ(b->filled, 0u);
    EXPECT_EQ(b->remaining, 0);
    EXPECT_EQ(b->windowPos, 2048u);
    EXPECT_EQ(BufferTell(b), 2048u);
    EXPECT_EQ(GetByte(b), At(2048));
    // The fill checks the position even straight after a seek, since the host may have moved its
    // file in between.
    EXPECT_EQ(file.log, (Log{"Seek(0, 2048)", "Tell() -> 2048", "Read(2048) -> 952"}));
}

TEST_F(StreamTest, ASeekOutsideTheWindowIsMadeOnTheHostAndReadFromThere) {
    Open(FileOf(5000));
    GetByte(b);
    EXPECT_EQ(BufferSeek(b, 4000, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(4000));
    EXPECT_EQ(BufferSeek(b, 100, kSeekSet), 0);  // back into the first window, which is gone
    EXPECT_EQ(GetByte(b), At(100));
    EXPECT_EQ(BufferTell(b), 101u);
}

TEST_F(StreamTest, ASeekBeforeAnyGetGoesToTheHost) {
    Open(FileOf(100));
    // An empty window contains no position, not even its own start, so even a seek to 0 reaches
    // the host.
    EXPECT_EQ(BufferSeek(b, 0, kSeekSet), 0);
    EXPECT_EQ(file.log, (Log{"Seek(0, 0)"}));
    EXPECT_EQ(GetByte(b), At(0));
}

TEST_F(StreamTest, ASeekBeyondTheEndOfTheFileReadsNothingThere) {
    Open(FileOf(100));
    // Seeking past the end is no error. The position becomes 5000, and the failed get then counts
    // it up to 5001.
    EXPECT_EQ(BufferSeek(b, 5000, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(BufferTell(b), 5001u);
}

TEST_F(StreamTest, AReadThatFailsYieldsTheEndValueEvenWithACount) {
    Open(FileOf(100));
    file.failRead = true;
    // The host reports failure and a count of 100 together. The failure wins and the count is
    // dropped, otherwise bytes that were never read would be delivered.
    file.countOnFailure = 100;
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(b->filled, 0u);
    file.failRead = false;
    // The failed get moved the position to 1, so the test must go back before it can expect byte
    // 0.
    EXPECT_EQ(BufferSeek(b, 0, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(0));
}

TEST_F(StreamTest, ShortReadsStillDeliverEveryByteInOrder) {
    Open(FileOf(3000));
    file.readLimit = 100;
    ReadChecked(0, 3000);
    EXPECT_EQ(GetByte(b), kEndOfData);
    // A short read is not taken for the end of the file. Each window begins where the last one
    // stopped, which is where the host stands, so no fill has to seek.
    EXPECT_EQ(file.Calls("Seek"), 0);
}

TEST_F(StreamTest, AnOverstatedCountNeverMakesTheWindowLargerThanItsData) {
    Open(FileOf(100));
    // The host claims 5000 bytes for a request of 2048. The count has to be limited to the window,
    // or later gets would run beyond the buffer.
    file.statedCount = 5000;
    EXPECT_EQ(GetByte(b), At(0));
    EXPECT_LE(b->filled, kWindowSize);
    EXPECT_LE(b->remaining, static_cast<int16_t>(kWindowSize));
}

TEST_F(StreamTest, GetWordReadsLowByteFirst) {
    Open({0x34, 0x12, 0x41});
    EXPECT_EQ(GetWord(p), 0x1234);
    // The results fit an end value of -1 that is added and not or-ed in: 0x41 - 0x100 is 0xFF41,
    // and -1 - 0x100 is 0xFEFF in 16 bits.
    EXPECT_EQ(GetWord(p), 0xFF41) << "a word whose second byte lies past the end";
    EXPECT_EQ(GetWord(p), 0xFEFF) << "a word wholly past the end";
    EXPECT_EQ(BufferTell(b), 6u);
}

TEST_F(StreamTest, GetWordAcrossAWindowBoundary) {
    Open(FileOf(3000));
    EXPECT_EQ(BufferSeek(b, 2047, kSeekSet), 0);
    // The low byte 39 comes from the first window and the high byte 40 from the next, which makes
    // 0x2827. The fill happens in the middle of the word.
    EXPECT_EQ(GetWord(p), At(2047) | At(2048) << 8);
}

TEST_F(StreamTest, TheShorthandsUseTheInstancesStream) {
    Open(FileOf(3000));
    EXPECT_EQ(Seek(p, 2500), 0);
    EXPECT_EQ(GetByte(p), At(2500));
    SkipByte(p);
    // The get moves the position from 2500 to 2501 and the skip to 2502.
    EXPECT_EQ(Tell(p), 2502u);
}

TEST_F(StreamTest, ARelativeSeekOfZeroKeepsThePosition) {
    Open(FileOf(3000));
    ReadChecked(0, 5);
    file.ClearLog();
    EXPECT_EQ(BufferSeek(b, 0, kSeekCurrent), 0);
    EXPECT_EQ(BufferTell(b), 5u);
    EXPECT_EQ(GetByte(b), At(5));
    EXPECT_TRUE(file.log.empty());
}

TEST_F(StreamTest, ARelativeSeekMovesFromTheLogicalPosition) {
    Open(FileOf(3000));
    ReadChecked(0, 10);
    // Offsets are unsigned, so a step back relies on wrapping: 10 + 4294967292 is 6 modulo 2^32.
    // The base is the reader's position 10, not the host's 2048.
    EXPECT_EQ(BufferSeek(b, static_cast<uint32_t>(-4), kSeekCurrent), 0);
    EXPECT_EQ(GetByte(b), At(6));
    EXPECT_EQ(BufferSeek(b, 2500, kSeekCurrent), 0);
    EXPECT_EQ(GetByte(b), At(2507));
}

TEST_F(StreamTest, ASeekFromTheEndIsResolvedByTheHost) {
    Open(FileOf(3000));
    GetByte(b);
    file.ClearLog();
    EXPECT_EQ(BufferSeek(b, static_cast<uint32_t>(-10), kSeekEnd), 0);
    // Only the host knows the file's length. It seeks to -10 from the end, its position gives the
    // absolute target 2990, and that target, being outside the window, is then sought like any
    // other.
    EXPECT_EQ(file.log, (Log{"Seek(2, 4294967286)", "Tell() -> 2990", "Seek(0, 2990)"}));
    EXPECT_EQ(GetByte(b), At(2990));
}

TEST_F(StreamTest, ASeekFromTheEndIntoTheWindowCallsNoFurtherSeek) {
    Open(FileOf(1000));
    GetByte(b);
    file.ClearLog();
    EXPECT_EQ(BufferSeek(b, static_cast<uint32_t>(-10), kSeekEnd), 0);
    // 990 lies within the buffered 0 to 999, so the window is kept. The host is left at 990, which
    // the position check of a later fill would notice.
    EXPECT_EQ(file.log, (Log{"Seek(2, 4294967286)", "Tell() -> 990"}));
    EXPECT_EQ(GetByte(b), At(990));
}

TEST_F(StreamTest, AFailedSeekFromTheEndLeavesTheRecordUnchanged) {
    Open(FileOf(3000));
    ReadChecked(0, 7);
    // The target is unknown until both the seek and the position query succeed, so a failure of
    // either must leave the window, its counts and the read pointer as they were.
    StreamBuffer before = *b;
    file.failSeek = true;
    EXPECT_EQ(BufferSeek(b, 0, kSeekEnd), kSeekFailed);
    file.failSeek = false;
    file.failTell = true;
    EXPECT_EQ(BufferSeek(b, 0, kSeekEnd), kSeekFailed);
    file.failTell = false;
    EXPECT_EQ(b->remaining, before.remaining);
    EXPECT_EQ(b->filled, before.filled);
    EXPECT_EQ(b->windowPos, before.windowPos);
    EXPECT_EQ(b->next, before.next);
    EXPECT_EQ(GetByte(b), At(7));
}

TEST_F(StreamTest, AnyOtherOriginIsTakenAsAbsolute) {
    Open(FileOf(3000));
    ReadChecked(0, 20);
    // From position 20 this lands on 3 and not on 23, so an unknown origin is not treated as
    // relative.
    EXPECT_EQ(BufferSeek(b, 3, 3), 0);
    EXPECT_EQ(GetByte(b), At(3));
    EXPECT_EQ(BufferSeek(b, 2600, 0x7FFF), 0);
    EXPECT_EQ(GetByte(b), At(2600));
}

TEST_F(StreamTest, AFailedHostSeekIsReportedButTheWindowStandsAtTheTarget) {
    Open(FileOf(3000));
    GetByte(b);
    file.failSeek = true;
    // Unlike a failed seek from the end, this one has a known target, so the stream moves there
    // and drops its window although it reports the failure.
    EXPECT_EQ(BufferSeek(b, 2500, kSeekSet), kSeekFailed);
    file.failSeek = false;
    EXPECT_EQ(b->windowPos, 2500u);
    EXPECT_EQ(b->filled, 0u);
    EXPECT_EQ(BufferTell(b), 2500u);
    file.ClearLog();
    EXPECT_EQ(GetByte(b), At(2500)) << "the fill repeats the seek, the host's file not being at 2500";
    EXPECT_EQ(file.log, (Log{"Tell() -> 2048", "Seek(0, 2500)", "Read(2048) -> 500"}));
}

TEST_F(StreamTest, TheNextFillPutsAMovedHostFileBackInStep) {
    Open(FileOf(5000));
    EXPECT_EQ(BufferSeek(b, 4000, kSeekSet), 0);
    file.position = 10;  // the host used its file between the filter's calls
    file.ClearLog();
    EXPECT_EQ(GetByte(b), At(4000));
    // Without the position check the fill would read from 10 and deliver those bytes as if they
    // came from 4000.
    EXPECT_EQ(file.log, (Log{"Tell() -> 10", "Seek(0, 4000)", "Read(2048) -> 1000"}));
}

TEST_F(StreamTest, AFillSeeksWhenTheHostCannotTellItsPosition) {
    Open(FileOf(100));
    file.failTell = true;
    EXPECT_EQ(GetByte(b), At(0));
    // An unknown position is treated as a wrong one. The seek is made even though the file is
    // already at 0.
    EXPECT_EQ(file.log, (Log{"Tell() failed", "Seek(0, 0)", "Read(2048) -> 100"}));
}

TEST_F(StreamTest, ASeekLeavesThePastTheEndState) {
    Open(FileOf(10));
    ReadChecked(0, 10);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(BufferSeek(b, 4, kSeekSet), 0);
    // The two gets past the end had moved the position to 12. The seek must clear that overrun, or
    // the position after it would be wrong.
    EXPECT_EQ(b->remaining, 0);
    EXPECT_EQ(GetByte(b), At(4));
    EXPECT_EQ(GetByte(b), At(5));
}

TEST_F(StreamTest, ARelativeSeekPastTheEndCountsTheGetsPastIt) {
    Open(FileOf(10));
    ReadChecked(0, 10);
    GetByte(b);
    GetByte(b);
    EXPECT_EQ(BufferTell(b), 12u);
    // 12 - 3 is 9, the last byte of the file. Counted from the real end at 10, the target would
    // have been 7.
    EXPECT_EQ(BufferSeek(b, static_cast<uint32_t>(-3), kSeekCurrent), 0);
    EXPECT_EQ(GetByte(b), At(9));
}

TEST_F(StreamTest, ManyGetsPastTheEndDeliverNothingFromOutsideTheWindow) {
    Open(FileOf(10));
    ReadChecked(0, 10);
    // 40000 gets are more than a signed 16-bit count can go below zero. `remaining` must not wrap
    // to a positive value, which would release bytes from outside the window.
    for (int i = 0; i < 40000; ++i) ASSERT_EQ(GetByte(b), kEndOfData) << "get " << i;
    for (int i = 0; i < 100; ++i) SkipByte(b);
    EXPECT_LT(b->remaining, 0);
    EXPECT_GT(BufferTell(b), 10u);
    EXPECT_EQ(BufferSeek(b, 3, kSeekSet), 0);
    EXPECT_EQ(GetByte(b), At(3));
}

TEST_F(StreamTest, AnEmptyFileIsAtItsEndAtOnce) {
    Open({});
    EXPECT_EQ(GetByte(b), kEndOfData);
    EXPECT_EQ(GetWord(p), 0xFEFF);
    // The get counts one and the word two, although the file holds nothing.
    EXPECT_EQ(BufferTell(b), 3u);
}

TEST(StreamLifetime, LocalUpAndLocalDownCreateAndReleaseTheStream) {
    MemoryFile file(FileOf(10));
    FilterProc *p = VwAllocProc();
    StreamBuffer *b = nullptr;
    VwLocalUp(file.host(), &b, p);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetByte(b), At(0));
    HostFile *back = nullptr;
    // The host file comes back through the second argument, so the host can go on using the file
    // after the stream is gone.
    VwLocalDown(b, &back);
    EXPECT_EQ(back, file.host());
    VwFreeProc(p);
}

TEST(StreamLifetime, SeparateStreamsOverOneFileKeepTheirOwnWindows) {
    MemoryFile file(FileOf(5000));
    StreamBuffer *a = BufferCreate(file.host());
    StreamBuffer *c = BufferCreate(file.host());
    // Both streams move the same host file. This leaves it at 4000, so the first fill of `a` seeks
    // back to 0, and the fill of `c` then finds 2048 and seeks to 4000 again.
    BufferSeek(c, 4000, kSeekSet);
    EXPECT_EQ(GetByte(a), At(0));
    EXPECT_EQ(GetByte(c), At(4000));
    EXPECT_EQ(GetByte(a), At(1));
    BufferSeek(a, 3000, kSeekSet);
    EXPECT_EQ(GetByte(a), At(3000));
    EXPECT_EQ(GetByte(c), At(4001));
    BufferFree(a);
    BufferFree(c);
}

}  // namespace
}  // namespace fw3
