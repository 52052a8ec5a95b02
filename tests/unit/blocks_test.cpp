// The block layout: block headers and the forward lookup of a block by id.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "builder/document.h"
#include "document/blocks.h"
#include "kit/session.h"
#include "instance/reads.h"

namespace fw3 {
namespace {

using build::Block;
using build::Document;
using build::kKindFiller;

TEST(BlockEnd, CountsSixteenByteUnits) {
    EXPECT_EQ(BlockEnd(48, 2), 80u);
    EXPECT_EQ(BlockEnd(48, 1), 64u);
    EXPECT_EQ(BlockEnd(0x1000, 0x10), 0x1100u);
}

TEST(BlockEnd, ABlockOfLengthZeroCountsAsOneUnit) { EXPECT_EQ(BlockEnd(48, 0), 64u); }

TEST(ReadBlockHeader, ReadsLengthIdAndKindAndStopsAtOffsetSix) {
    Document doc;
    doc.Add(Block(kKindTableFrame, 0x0105).Length(3).Byte4(0x77));
    kit::Session s(doc.bytes());
    FilterProc *p = s.Internal();
    Seek(p, 16);
    BlockHeader h = ReadBlockHeader(p);
    EXPECT_EQ(h.length, 3);
    EXPECT_EQ(h.id, 0x0105);
    EXPECT_EQ(h.kind, kKindTableFrame);
    EXPECT_FALSE(h.pastEnd);
    EXPECT_EQ(Tell(p), 22u);
}

TEST(ReadBlockHeader, AByteFourOf255IsNotTheEndOfTheFile) {
    Document doc;
    doc.Add(Block(kKindFiller, 0x0101).Byte4(0xFF));
    kit::Session s(doc.bytes());
    FilterProc *p = s.Internal();
    Seek(p, 16);
    EXPECT_FALSE(ReadBlockHeader(p).pastEnd);
}

TEST(ReadBlockHeader, AHeaderWhoseByteFourLiesBeyondTheEndIsPastTheEnd) {
    Document doc;
    doc.Add(Block(kKindFiller, 0x0101));
    std::vector<uint8_t> bytes = doc.bytes();
    bytes.resize(16 + 4);  // the length and id words are there, byte 4 is not
    kit::Session s(bytes);
    FilterProc *p = s.Internal();
    Seek(p, 16);
    BlockHeader h = ReadBlockHeader(p);
    EXPECT_TRUE(h.pastEnd);
    EXPECT_EQ(h.length, 1);
    EXPECT_EQ(h.id, 0x0101);
}

TEST(ReadBlockHeader, AHeaderWhollyBeyondTheEndIsPastTheEnd) {
    kit::Session s(std::vector<uint8_t>(16, 0));
    FilterProc *p = s.Internal();
    Seek(p, 16);
    EXPECT_TRUE(ReadBlockHeader(p).pastEnd);
}

// A document whose blocks start at 80: first-block word 5.
class LookupTest : public ::testing::Test {
protected:
    LookupTest() : doc(5) {}
    FilterProc *Open() {
        session = std::make_unique<kit::Session>(doc.bytes());
        return session->Internal();
    }
    Document doc;
    std::unique_ptr<kit::Session> session;
};

TEST_F(LookupTest, WalksFromBlockToBlockToTheWantedId) {
    EXPECT_EQ(doc.Add(Block(kKindFiller, 0x0105)).position, 80u);
    EXPECT_EQ(doc.Add(Block(kKindFiller, 0x0107).Length(3)).position, 96u);
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0107), 96u);
}

TEST_F(LookupTest, TheStartBlockItselfCanMatch) {
    doc.Add(Block(kKindFiller, 0x0105));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0105), 80u);
}

TEST_F(LookupTest, OnlyBlocksAtOrAfterTheStartAreSeen) {
    doc.Add(Block(kKindFiller, 0x0105));
    doc.Add(Block(kKindFiller, 0x0107));
    doc.Add(Block(kKindFiller, 0x0105));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 96, 0x0105), 112u);
}

TEST_F(LookupTest, TheFirstMatchWins) {
    doc.Add(Block(kKindFiller, 0x0107).Length(2));
    doc.Add(Block(kKindFiller, 0x0107));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0107), 80u);
}

TEST_F(LookupTest, AnAbsentIdEndsAtTheEndOfTheFile) {
    doc.Add(Block(kKindFiller, 0x0105));
    doc.Add(Block(kKindFiller, 0x0107));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0201), kNotFound);
}

TEST_F(LookupTest, TheValuesReadPastTheEndMatchNoId) {
    // Past the end a word reads 0xFEFF: the header there is no block.
    doc.Add(Block(kKindFiller, 0x0105));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0xFEFF), kNotFound);
    EXPECT_EQ(FindColumnBlock(p, 80, 0xFEFF), kNotFound);
}

TEST_F(LookupTest, ABlockOfLengthZeroDoesNotHoldTheLookup) {
    doc.Add(Block(kKindFiller, 0x0105).Length(0));
    doc.Add(Block(kKindFiller, 0x0107));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0107), 96u);
    EXPECT_EQ(FindBlockById(p, 80, 0x0999), kNotFound);
}

TEST_F(LookupTest, ALengthThatJumpsPastTheEndEndsTheLookup) {
    doc.Add(Block(kKindFiller, 0x0105));
    uint32_t liar = doc.Add(Block(kKindFiller, 0x0106)).position;
    doc.Add(Block(kKindFiller, 0x0107));
    std::vector<uint8_t> bytes = doc.bytes();
    bytes[liar] = 0xFF;  // the header says the next block begins a megabyte on
    bytes[liar + 1] = 0xFF;
    kit::Session s(bytes);
    EXPECT_EQ(FindBlockById(s.Internal(), 80, 0x0107), kNotFound);
}

TEST_F(LookupTest, AStartBeyondTheEndFindsNothing) {
    doc.Add(Block(kKindFiller, 0x0105));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 0x100000, 0x0105), kNotFound);
    EXPECT_EQ(FindBlockById(p, 0xFFFFFFF0u, 0x0105), kNotFound);
}

TEST_F(LookupTest, TheColumnBlockLookupWantsKindTwentyToo) {
    doc.Add(Block(kKindLinkList, 0x0120));
    doc.Add(Block(kKindColumnDescription, 0x0120));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x0120), 80u);
    EXPECT_EQ(FindColumnBlock(p, 80, 0x0120), 96u);
    EXPECT_EQ(FindColumnBlock(p, 80, 0x0121), kNotFound);
}

TEST_F(LookupTest, TheLookupReachesBlocksInALaterWindow) {
    for (int i = 0; i < 300; ++i) doc.Add(Block(kKindFiller, static_cast<uint16_t>(0x2000 + 2 * i)));
    FilterProc *p = Open();
    EXPECT_EQ(FindBlockById(p, 80, 0x2000 + 2 * 299), 80u + 16 * 299);
}

// A header that lies whole inside the window is taken from it at once.
// Wherever the window begins (after a seek to any byte) and wherever the
// header lies (inside the window, across its end, cut by the end of the
// file), reading it must give the same header, leave the stream at the same
// place with the same bytes to come, and make the same calls on the host's
// file as taking its bytes one by one.
TEST(ReadBlockHeader, ReadsAsItsBytesTakenOneByOne) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    const std::vector<uint32_t> headers = {0, 1, 100, 2030, 2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048,
                                           2052, 2053, 2058, 2993, 2994, 2995, 2996, 2999, 3000};
    for (uint32_t windowStart : {0u, 1u, 5u, 11u, 1000u, 2043u}) {
        for (uint32_t at : headers) {
            SCOPED_TRACE(testing::Message() << "window at " << windowStart << ", header at " << at);
            kit::Session whole(bytes), byBytes(bytes);
            BlockHeader read[2]{};
            uint32_t after[2];
            uint16_t following[2];
            int index = 0;
            for (kit::Session *s : {&whole, &byBytes}) {
                FilterProc *q = s->Internal();
                Seek(q, windowStart);
                GetByte(q);  // the window now begins at windowStart
                s->file.ClearLog();
                Seek(q, at);
                BlockHeader &h = read[index];
                if (index == 0) {
                    h = ReadBlockHeader(q);
                } else {
                    h.length = GetWord(q);
                    h.id = GetWord(q);
                    h.pastEnd = GetByte(q) == kEndOfData;
                    if (!h.pastEnd) h.kind = static_cast<uint8_t>(GetByte(q));
                }
                after[index] = Tell(q);
                following[index] = GetByte(q);
                ++index;
            }
            EXPECT_EQ(read[0].length, read[1].length);
            EXPECT_EQ(read[0].id, read[1].id);
            EXPECT_EQ(read[0].kind, read[1].kind);
            EXPECT_EQ(read[0].pastEnd, read[1].pastEnd);
            EXPECT_EQ(after[0], after[1]);
            EXPECT_EQ(following[0], following[1]);
            EXPECT_EQ(whole.file.log, byBytes.file.log);
        }
    }
}

}  // namespace
}  // namespace fw3
