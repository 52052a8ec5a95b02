// The document builder writes the block layout byte for byte: these tests
// read its output with literal offsets, and check that every block a frame
// refers to can be found by the filter's forward lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>

#include "builder/document.h"
#include "document/blocks.h"
#include "kit/session.h"

namespace fw3::build {
namespace {

// Reads two bytes with the low byte first: 0x05 followed by 0x01 gives 0x0105. The shift binds
// tighter than the or, so just the second byte moves up. The caller must keep at + 1 inside the
// buffer.
uint16_t U16(const Bytes &b, uint32_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The last argument is a byte count, not an end offset, and at + n must not pass the end of the
// buffer.
Bytes Slice(const Bytes &b, uint32_t at, uint32_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST(Builder, AFileBeginsWithItsFirstBlockWord) {
    Document doc;
    EXPECT_EQ(doc.bytes(), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The constructor argument is the first block's position in units of 16 bytes. 3 is stored in
    // the leading word, and the zero-filled lead runs to 3 * 16 = 48, where the first added block
    // lands.
    Document later(3);
    EXPECT_EQ(later.end(), 48u);
    EXPECT_EQ(U16(later.bytes(), 0), 3);
    EXPECT_EQ(later.Add(Block(kKindFiller, 0x0101)).position, 48u);
}

TEST(Builder, ABlockTakesWholeUnitsAndCarriesItsHeader) {
    Document doc;
    // Setting the byte at offset 20 makes the contents 21 bytes long, which round up to two units,
    // or 32 bytes. The block therefore spans 16 to 48 and stores 2 as its length word.
    Placed p = doc.Add(Block(20, 0x0105).U8(20, 0x99).Byte4(7));
    EXPECT_EQ(p.position, 16u);
    EXPECT_EQ(p.end, 48u);
    EXPECT_EQ(p.kind, 20);
    EXPECT_EQ(doc.end(), 48u);
    const Bytes &b = doc.bytes();
    // The header holds the length in units, the id with its low byte first, the value given to
    // Byte4 at offset 4 and the kind at offset 5.
    EXPECT_EQ(Slice(b, 16, 6), Bytes({2, 0, 0x05, 0x01, 7, 20}));
    EXPECT_EQ(b[16 + 20], 0x99);
}

TEST(Builder, ALengthCanBeLongerOrShorterThanTheContents) {
    Document doc;
    // Three stated units are 48 bytes, so a block at 16 ends at 64 although its contents need
    // less.
    Placed longer = doc.Add(Block(kKindFiller, 0x0101).Length(3));
    EXPECT_EQ(longer.end, 64u);
    EXPECT_EQ(doc.end(), 64u) << "padded to the stated length";
    // The stored length and the space taken are separate here: 40 bytes of contents still take
    // three units, 48 bytes, while the length word says 0. This lets a test build a block whose
    // header contradicts its size.
    Placed lying = doc.Add(Block(kKindFiller, 0x0102).Size(40).Length(0));
    EXPECT_EQ(U16(doc.bytes(), lying.position), 0);
    EXPECT_EQ(doc.end(), 64u + 48) << "the contents stay whole";
}

TEST(Builder, PadToLeavesZeroBytes) {
    Document doc;
    doc.PadTo(64);
    EXPECT_EQ(doc.Add(Block(kKindFiller, 0x0101)).position, 64u);
    EXPECT_EQ(Slice(doc.bytes(), 16, 48), Bytes(48, 0));
    // The filler placed at 64 has moved the end past both targets, and 70 is also no multiple of
    // 16. Padding can only extend the document, so these calls throw instead of cutting it back.
    EXPECT_THROW(doc.PadTo(70), std::invalid_argument);
    EXPECT_THROW(doc.PadTo(16), std::invalid_argument);
}

TEST(ParaFormatEncoding, AlignmentCodeAndFirstLineIndentShareAByte) {
    // The code takes the low two bits and the indent the upper six as a two's complement number.
    // For -5 that is 64 - 5 = 59, and 59 * 4 + 1 = 237 = 0xED.
    EXPECT_EQ((ParaFormat{.alignCode = 1, .firstIndent = -5}.AlignIndentByte()), 0xED);
    EXPECT_EQ((ParaFormat{.alignCode = 3, .firstIndent = 30}.AlignIndentByte()), 0x7B);
    EXPECT_EQ((ParaFormat{.alignCode = 0, .firstIndent = -30}.AlignIndentByte()), 0x88);
    // 31 is the largest indent six signed bits can hold: 31 * 4 = 124 = 0x7C. One more would set
    // the sign bit and read back as -32.
    EXPECT_EQ((ParaFormat{.alignCode = 0, .firstIndent = 31}.AlignIndentByte()), 0x7C);
    EXPECT_EQ((ParaFormat{.zeroLeft = true, .zeroRight = true}.Flags()), 0xC0);
    EXPECT_EQ(ParaFormat{}.Flags(), 0);
}

TEST(TextEncoding, CharactersAndControlBytes) {
    Text t("AB");
    t.Tab().HardSpace().LineEnd().Byte(0x1B);
    EXPECT_EQ(t.bytes(), Bytes({0x41, 0x42, 0x09, 0xFE, 0x0D, 0x1B}));
}

TEST(TextEncoding, Escapes) {
    // Escapes open with a zero byte and a code and close with a zero. The two attributes are
    // combined into one mask byte, 0x03, and switching attributes off uses the same code with its
    // top bit set.
    EXPECT_EQ(Text().Attributes(kAttr2 | kAttr3).bytes(), Bytes({0, 0x05, 0x03, 0}));
    EXPECT_EQ(Text().AttributesOff().bytes(), Bytes({0, 0x85, 0, 0}));
    EXPECT_EQ(Text().PageMarker(7).bytes(), Bytes({0, 0x03, 7, 0, 0}));
    EXPECT_EQ(Text().Special().bytes(), Bytes({0, 0x07, 0}));
    EXPECT_EQ(Text().Embedded("H\t").bytes(), Bytes({0, 0x0A, 0, 0, 0, 0x48, 0x09, 0}));
    ParaFormat next{.leftIndent = 10, .rightColumn = 60, .alignCode = 2, .firstIndent = 3, .tab = 0x45,
                    .zeroRight = true};
    // The code byte also carries the flags: zeroRight contributes 0x40 to the base code 0x01,
    // giving 0x41. The fourth byte packs indent and alignment as 3 * 4 + 2 = 0x0E.
    EXPECT_EQ(Text().Paragraph(next).bytes(), Bytes({0, 0x41, 10, 60, 0x0E, 0x45, 0}));
}

TEST(TextEncoding, PlainTextSeparatesParagraphsByBlankLines) {
    ParaFormat f{.leftIndent = 2};
    // A single newline becomes 0x0D, while a run of two or more becomes one paragraph escape,
    // however long the run, with no 0x0D before it. The closing newline gives a single 0x0D.
    Text t = Text::Plain("one\ntwo\n\n\nthree\n", f);
    Bytes expected = {'o', 'n', 'e', 0x0D, 't', 'w', 'o'};
    // Built with the same encoder that Plain's result is compared with, so this test checks where
    // the escape stands; its bytes are pinned down by the Escapes test.
    Bytes escape = Text().Paragraph(f).bytes();
    expected.insert(expected.end(), escape.begin(), escape.end());
    expected.insert(expected.end(), {'t', 'h', 'r', 'e', 'e', 0x0D});
    EXPECT_EQ(t.bytes(), expected);
    // Empty input still yields a line end, so the text is never of length zero.
    EXPECT_EQ(Text::Plain("").bytes(), Bytes({0x0D}));
}

TEST(TextEncoding, TabRulerRecords) {
    // A record is two zeros, the id, one byte for each position and a closing zero, so its size is
    // 4 plus the number of positions: 7 bytes here.
    EXPECT_EQ((TabRuler{.id = 0x45, .positions = {5, 10, 15}}.Encode()), Bytes({0, 0, 0x45, 5, 10, 15, 0}));
}

TEST(TextEncoding, CellAndNameTexts) {
    EXPECT_EQ(CellText("A").Attributes(1).Chars("BC").bytes(), Bytes({0x41, 0, 5, 1, 0, 0x42, 0x43}));
    // The general Escape of a cell text writes a zero and the code with no closing zero, unlike
    // the attribute escapes before it.
    EXPECT_EQ(CellText().AttributesOff().Escape(0x45).bytes(), Bytes({0, 0x85, 0, 0, 0, 0x45}));
    // In a name the given bytes are enclosed by a zero on both sides, so the caller passes the
    // code and its arguments without delimiters.
    EXPECT_EQ(NameText("A").Escape({5, 7}).Chars("B").bytes(), Bytes({0x41, 0, 5, 7, 0, 0x42}));
    EXPECT_EQ(NameText().Zero().bytes(), Bytes({0, 0}));
}

TEST(WordFrameLayout, HeaderRulersAndText) {
    Document doc;
    WordFrame f{.id = 0x0201,
                .text = Text("Hi").LineEnd(),
                .format = {.leftIndent = 4, .rightColumn = 60, .alignCode = 1, .firstIndent = -5, .tab = 0x45,
                           .zeroLeft = true},
                .rulers = {{.id = 0x45, .positions = {5, 10}}},
                .name = "Memo"};
    Placed p = doc.Add(f);
    const Bytes &b = doc.bytes();
    uint32_t s = p.position;
    EXPECT_EQ(s, 16u);
    EXPECT_EQ(b[s + 5], 0) << "kind";
    EXPECT_EQ(U16(b, s + 2), 0x0201);
    EXPECT_EQ(U16(b, s + 6), 3) << "text length";
    uint16_t textOffset = U16(b, s + 8);
    // Offsets stored in a block count from the block's start, not from the file's. The fixed part
    // is 89 bytes and a ruler with two positions takes 4 + 2 = 6, so the text begins at 95.
    EXPECT_EQ(textOffset, 89 + 6) << "the text follows the one ruler record";
    EXPECT_EQ(U16(b, s + 10), 0) << "no parent";
    // The paragraph format sits in five bytes: flags, left indent, right column, the shared
    // alignment and indent byte, and the tab byte, which equals the id of the ruler record below.
    EXPECT_EQ(Slice(b, s + 83, 5), Bytes({0x80, 4, 60, 0xED, 0x45}));
    EXPECT_EQ(Slice(b, s + 89, 6), Bytes({0, 0, 0x45, 5, 10, 0}));
    EXPECT_EQ(Slice(b, s + textOffset, 3), Bytes({'H', 'i', 0x0D}));
    // The name block follows the frame.
    uint16_t nameId = U16(b, s + 30);
    // The name's id is allocated by the builder, so the test follows the stored id instead of
    // assuming a number.
    const Placed &name = doc.At(nameId);
    EXPECT_EQ(name.position, p.end);
    EXPECT_EQ(U16(b, name.position + 6), 4);
    EXPECT_EQ(Slice(b, name.position + U16(b, name.position + 8), 4), Bytes({'M', 'e', 'm', 'o'}));
}

TEST(WordFrameLayout, AFrameWithoutANameHasNameIdZero) {
    Document doc;
    Placed p = doc.Add(WordFrame{.text = Text("x").LineEnd()});
    EXPECT_EQ(U16(doc.bytes(), p.position + 30), 0);
    // One block in total shows that no empty name block was written alongside the zero id.
    EXPECT_EQ(doc.blocks().size(), 1u);
}

TEST(LinkedTextLayout, LengthOffsetAndText) {
    Document doc;
    Placed p = doc.Add(LinkedText{.id = 0x0110, .text = Text("abc")});
    const Bytes &b = doc.bytes();
    EXPECT_EQ(b[p.position + 5], 4);
    EXPECT_EQ(U16(b, p.position + 2), 0x0110);
    EXPECT_EQ(U16(b, p.position + 6), 3);
    EXPECT_EQ(Slice(b, p.position + U16(b, p.position + 8), 3), Bytes({'a', 'b', 'c'}));
}

TEST(LinkListLayout, CountOffsetAndIds) {
    Document doc;
    Placed p = doc.Add(LinkList{.ids = {0x0105, 0x0042}});
    const Bytes &b = doc.bytes();
    EXPECT_EQ(b[p.position + 5], 21);
    EXPECT_EQ(U16(b, p.position + 6), 2);
    // The list's place is read from the block, so this test holds even if the fixed part before
    // the list changes size.
    uint32_t list = p.position + U16(b, p.position + 8);
    EXPECT_EQ(U16(b, list), 0x0105);
    EXPECT_EQ(U16(b, list + 2), 0x0042);
}

TEST(ContainerLayout, ChildListThenTheChildrenInListOrder) {
    Document doc;
    Placed c = doc.Add(Container{.id = 0x0300,
                                 .children = {WordFrame{.id = 0x0201, .text = Text("a").LineEnd()},
                                              Container{.id = 0x0301, .children = {WordFrame{.id = 0x0202}}, .kind = 12},
                                              Block(20, 0x0203)}});
    const Bytes &b = doc.bytes();
    EXPECT_EQ(b[c.position + 5], 10);
    // The count covers direct children only: 0x0202 belongs to the inner container and is not
    // listed here.
    EXPECT_EQ(U16(b, c.position + 6), 3);
    EXPECT_EQ(U16(b, c.position + 89), 0x0201);
    EXPECT_EQ(U16(b, c.position + 91), 0x0301);
    EXPECT_EQ(U16(b, c.position + 93), 0x0203);
    // 89 + 3 * 2 = 95 bytes, rounded up to 96.
    EXPECT_EQ(c.end, c.position + 96) << "89 + 3 ids fill six units";
    EXPECT_EQ(doc.At(0x0201).position, c.end);
    EXPECT_LT(doc.At(0x0201).position, doc.At(0x0301).position);
    // The inner container's child comes before the outer container's next child, so a subtree is
    // written out before its following sibling.
    EXPECT_LT(doc.At(0x0202).position, doc.At(0x0203).position);
    EXPECT_EQ(U16(b, doc.At(0x0201).position + 10), 0x0300) << "parent id";
    EXPECT_EQ(U16(b, doc.At(0x0301).position + 10), 0x0300);
    EXPECT_EQ(U16(b, doc.At(0x0202).position + 10), 0x0301);
    EXPECT_EQ(b[doc.At(0x0301).position + 5], 12);
}

TEST(SpreadsheetLayout, TableNameColumnsRowsAndCells) {
    Document doc;
    Placed t = doc.Add(Spreadsheet{.widths = {0x0009, 0x010C, 0x0012},
                                   .rows = {{TextCell("a", 0x80), EmptyCell(), TextCell8("c")},
                                            Row::NoBlock(),
                                            {BlankCell()}},
                                   .name = "Sheet"});
    const Bytes &b = doc.bytes();
    uint32_t s = t.position;
    EXPECT_EQ(b[s + 5], 14);
    // A row without a block still counts, because it occupies an entry in the list; the
    // column-description block is not counted.
    EXPECT_EQ(U16(b, s + 6), 3) << "ids in the row list";
    EXPECT_EQ(b[s + 83] & 8, 0) << "a spreadsheet";
    // Name block.
    const Placed &name = doc.At(U16(b, s + 30));
    EXPECT_GT(name.position, s);
    EXPECT_EQ(Slice(b, name.position + U16(b, name.position + 8), U16(b, name.position + 6)),
              Bytes({'S', 'h', 'e', 'e', 't'}));
    // Column-description block.
    const Placed &cols = doc.At(U16(b, s + 96));
    EXPECT_EQ(cols.kind, 20);
    EXPECT_EQ(U16(b, cols.position + 6), 3);
    EXPECT_EQ(U16(b, cols.position + 12), 0x0009);
    EXPECT_EQ(U16(b, cols.position + 14), 0x010C);
    EXPECT_EQ(U16(b, cols.position + 16), 0x0012);
    // Rows: the second has no block.
    uint16_t row1 = U16(b, s + 98), row2 = U16(b, s + 100), row3 = U16(b, s + 102);
    EXPECT_EQ(row2, 0);
    const Placed &r1 = doc.At(row1);
    EXPECT_GT(r1.position, cols.position);
    EXPECT_EQ(U16(b, r1.position + 6), 3) << "cell count";
    uint16_t c1 = U16(b, r1.position + 12), c2 = U16(b, r1.position + 14), c3 = U16(b, r1.position + 16);
    EXPECT_EQ(c1 & 1, 0);
    // The marked id keeps the cell's column without a block behind it. Readers must test this bit
    // before looking an id up.
    EXPECT_EQ(c2 & 1, 1) << "an empty cell's id has bit 0 set";
    EXPECT_EQ(c3 & 1, 0);
    const Placed &cell1 = doc.At(c1);
    EXPECT_EQ(cell1.kind, 7);
    EXPECT_EQ(cell1.position, r1.end) << "the cells follow their row";
    EXPECT_EQ(U16(b, cell1.position + 6), 1);
    EXPECT_EQ(b[cell1.position + U16(b, cell1.position + 8)], 'a');
    EXPECT_EQ(b[cell1.position + 17], 0x80) << "format byte";
    EXPECT_EQ(doc.At(c3).kind, 8);
    const Placed &r3 = doc.At(row3);
    // The third row comes after the last cell of the first, so rows and their cells alternate
    // instead of being grouped by type.
    EXPECT_GT(r3.position, doc.At(c3).position);
    // A blank cell, unlike an empty one, has an even id and a block of its own.
    EXPECT_EQ(doc.At(U16(b, r3.position + 12)).kind, kKindBlankCell);
}

TEST(SpreadsheetLayout, StoredCountsCanDifferFromTheContents) {
    Document doc;
    Row wide{TextCell("a")};
    // Overrides the stored count while the row still holds one cell, which gives later tests a
    // table whose count runs past its contents.
    wide.cellCount = 5;
    Placed t = doc.Add(Spreadsheet{.widths = {9}, .rows = {wide}, .columnCount = 600});
    const Bytes &b = doc.bytes();
    EXPECT_EQ(U16(b, doc.At(U16(b, t.position + 96)).position + 6), 600);
    EXPECT_EQ(U16(b, doc.At(U16(b, t.position + 98)).position + 6), 5);
}

TEST(DatabaseLayout, TheNamesRecordComesFirstInTheRowList) {
    Document doc;
    Placed t = doc.Add(Database{.widths = {9, 12},
                                .names = {TextCell("Name"), TextCell("Age")},
                                .records = {{TextCell("Ann"), TextCell("33")}, {EmptyCell(), TextCell("40")}}});
    const Bytes &b = doc.bytes();
    uint32_t s = t.position;
    EXPECT_EQ(b[s + 83] & 8, 8) << "a database";
    // The field names are stored as an ordinary row, so the count is one higher than the number of
    // records, and record i, counted from 0, has its id at 100 + 2 * i.
    EXPECT_EQ(U16(b, s + 6), 3) << "names record and two records";
    const Placed &cols = doc.At(U16(b, s + 96));
    const Placed &names = doc.At(U16(b, s + 98));
    EXPECT_GT(names.position, cols.position);
    EXPECT_EQ(U16(b, names.position + 6), 2);
    const Placed &nameCell = doc.At(U16(b, names.position + 12));
    EXPECT_EQ(Slice(b, nameCell.position + U16(b, nameCell.position + 8), 4), Bytes({'N', 'a', 'm', 'e'}));
    const Placed &rec1 = doc.At(U16(b, s + 100));
    const Placed &rec2 = doc.At(U16(b, s + 102));
    EXPECT_GT(rec1.position, nameCell.position);
    EXPECT_GT(rec2.position, rec1.position);
}

TEST(BuilderIds, AllocatedIdsAreEvenDistinctAndAboveTheExplicitRange) {
    Document doc;
    doc.Add(Spreadsheet{.widths = {9, 9}, .rows = {{TextCell("a"), TextCell("b")}, {TextCell("c")}}});
    doc.Add(Container{.children = {WordFrame{.name = "n"}, WordFrame{}}});
    std::set<uint16_t> seen;
    for (const Placed &p : doc.blocks()) {
        // An odd id in a row's cell list means an empty cell, so an allocated odd id would make a
        // real cell disappear.
        EXPECT_EQ(p.id % 2, 0) << p.id;
        // Keeping automatic ids at or above this bound lets a test mix them with hand-picked lower
        // ids without a clash.
        EXPECT_GE(p.id, kFirstAutoId);
        EXPECT_TRUE(seen.insert(p.id).second) << "id " << p.id << " given twice";
    }
    EXPECT_THROW(doc.At(0x0001), std::out_of_range);
}

// Every reference the builder writes points forward: the filter's lookup,
// started where the filter starts it, finds the block the builder placed.
TEST(BuilderReferences, EveryReferencedBlockIsFoundByTheForwardLookup) {
    Document doc;
    doc.Add(WordFrame{.text = Text("x").LineEnd(), .name = "W"});
    Placed c = doc.Add(Container{.children = {WordFrame{.text = Text("a").LineEnd()},
                                              Spreadsheet{.widths = {9}, .rows = {{TextCell("a")}, {TextCell("b")}}}}});
    Placed t = doc.Add(Database{.widths = {9}, .names = {TextCell("N")}, .records = {{TextCell("v")}}});
    // Taken after the last Add, so the session and the reads below work on the finished document.
    const Bytes &b = doc.bytes();
    kit::Session s(b);
    FilterProc *p = s.Internal();
    auto found = [&](uint32_t from, uint16_t id) { return FindBlockById(p, from, id); };
    // A container's children, from its block end.
    for (int i = 0; i < U16(b, c.position + 6); ++i) {
        uint16_t id = U16(b, c.position + 89 + 2 * i);
        // The lookup runs forward from the given position, so a child written before its
        // container's end would be missed. doc.At supplies the expected position independently of
        // that search.
        EXPECT_EQ(found(c.end, id), doc.At(id).position);
    }
    // Names from the frame's end, column blocks from the table's end, rows
    // from the table itself, cells from their row.
    for (const Placed &f : doc.blocks()) {
        // The name id at offset 30 is checked for word frames and tables; other kinds have no
        // references followed in this loop.
        if (f.kind != 0 && f.kind != 14) continue;
        uint16_t nameId = U16(b, f.position + 30);
        if (nameId != 0) {
            EXPECT_EQ(found(f.end, nameId), doc.At(nameId).position);
        }
        if (f.kind != 14) continue;
        uint16_t colsId = U16(b, f.position + 96);
        EXPECT_EQ(FindColumnBlock(p, f.end, colsId), doc.At(colsId).position);
        // The tables in this document have no Row::NoBlock entries, whose zero id names no block;
        // adding one would need a skip here.
        for (int i = 0; i < U16(b, f.position + 6); ++i) {
            uint16_t rowId = U16(b, f.position + 98 + 2 * i);
            uint32_t row = found(f.position, rowId);
            // Stops the test on a mismatch, because the reads below use this position as their
            // base and a wrong one could index outside the buffer.
            ASSERT_EQ(row, doc.At(rowId).position);
            for (int k = 0; k < U16(b, row + 6); ++k) {
                uint16_t cellId = U16(b, row + 12 + 2 * k);
                if (cellId & 1) continue;
                EXPECT_EQ(found(row, cellId), doc.At(cellId).position);
            }
        }
    }
    // The database's references were already followed by the loop above, since its block is among
    // doc.blocks().
    EXPECT_NE(t.position, 0u);
}

}  // namespace
}  // namespace fw3::build
