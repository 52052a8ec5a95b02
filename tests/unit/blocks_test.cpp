// The block layout: block headers and the forward lookup of a block by id.
#include <gtest/gtest.h>

#include "builder/document.h"
#include "document/blocks.h"
#include "kit/session.h"
#include "stream/stream.h"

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

// The lookup takes a header that lies whole inside the window from the
// window itself. Wherever the window begins (after a seek to any byte) and
// wherever the wanted block lies, it must find the same block, leave the
// stream at the same place with the same bytes to come, and make the same
// calls on the host's file as the plain walk: a seek to each block and a
// read of its header.
uint32_t PlainLookup(FilterProc *p, uint32_t position, uint16_t id) {
    for (;;) {
        Seek(p, position);
        BlockHeader h = ReadBlockHeader(p);
        if (h.pastEnd) return kNotFound;
        if (h.id == id) return position;
        const uint32_t next = BlockEnd(position, h.length);
        if (next <= position) return kNotFound;
        position = next;
    }
}

TEST_F(LookupTest, EveryWindowStartLeavesTheStreamAsThePlainWalkDoes) {
    // 200 blocks from 80 to 3280, of one to three units: headers fall on
    // every 16-byte boundary across two window ends; the last is cut by the
    // end of the file after its byte 4.
    for (int i = 0; i < 200; ++i) doc.Add(Block(kKindFiller, static_cast<uint16_t>(0x3000 + i)).Length(1 + i % 3));
    std::vector<uint8_t> bytes = doc.bytes();
    const uint32_t lastHeader = static_cast<uint32_t>(bytes.size()) - 16u * (1 + 199 % 3);
    bytes.resize(lastHeader + 5);
    for (uint32_t windowStart : {0u, 1u, 5u, 11u, 15u, 16u, 17u, 1000u, 2043u}) {
        for (uint16_t wanted : {0x3000, 0x3001, 0x3060, 0x3061, 0x3062, 0x3063, 0x3064, 0x30C6, 0x30C7, 0x4000}) {
            SCOPED_TRACE(testing::Message() << "window at " << windowStart << ", id " << std::hex << wanted);
            kit::Session fast(bytes), plain(bytes);
            uint32_t found[2];
            uint16_t following[2];
            uint32_t at[2];
            int index = 0;
            for (kit::Session *s : {&fast, &plain}) {
                FilterProc *q = s->Internal();
                Seek(q, windowStart);
                GetByte(q);  // the window now begins at windowStart
                s->file.ClearLog();
                found[index] = index == 0 ? FindBlockById(q, 80, wanted) : PlainLookup(q, 80, wanted);
                at[index] = Tell(q);
                following[index] = GetByte(q);
                ++index;
            }
            EXPECT_EQ(found[0], found[1]);
            EXPECT_EQ(at[0], at[1]);
            EXPECT_EQ(following[0], following[1]);
            EXPECT_EQ(fast.file.log, plain.file.log);
        }
    }
}

}  // namespace
}  // namespace fw3
