// The typed forms of what the filter passes as codes, as every writer reads
// them: paragraph and cell alignment, and a damaged document's error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fw3host/errors.h"
#include "fw3host/events.h"

namespace fw3::host {
namespace {

TEST(AlignmentTest, ParagraphCodesOneToFourAreNamedAndEveryOtherIsUnknown) {
    struct Case {
        uint16_t code;
        ParagraphAlignment align;
    };
    // Codes 0 and 5 lie just outside the named range 1 to 4, and 0xFFFF is the largest a uint16_t
    // holds, so a lookup that trusts the code as an index fails here.
    const Case cases[] = {
        {0, ParagraphAlignment::kUnknown}, {1, ParagraphAlignment::kLeft},    {2, ParagraphAlignment::kRight},
        {3, ParagraphAlignment::kCenter},  {4, ParagraphAlignment::kJustify}, {5, ParagraphAlignment::kUnknown},
        {0xFFFF, ParagraphAlignment::kUnknown},
    };
    for (const Case &c : cases) {
        ParagraphFormat f;
        f.alignment = c.code;
        EXPECT_EQ(f.align(), c.align) << "code " << c.code;
    }
}

TEST(AlignmentTest, CellCodesOneAndTwoAreRightAndCenterAndEveryOtherIsLeft) {
    struct Case {
        uint16_t code;
        CellAlignment align;
    };
    // The numbering differs from that of paragraphs: code 1 is right here but left there, and 2 is
    // center here but right there. One mapping cannot serve both.
    const Case cases[] = {
        {0, CellAlignment::kLeft}, {1, CellAlignment::kRight}, {2, CellAlignment::kCenter},
        {3, CellAlignment::kLeft}, {0xFFFF, CellAlignment::kLeft},
    };
    for (const Case &c : cases) {
        // Cell and Field each have their own align(), so every code goes through both to keep them
        // in agreement.
        Cell cell;
        cell.alignment = c.code;
        Field field;
        field.alignment = c.code;
        EXPECT_EQ(cell.align(), c.align) << "code " << c.code;
        EXPECT_EQ(field.align(), c.align) << "code " << c.code;
    }
}

TEST(AlignmentTest, NamesAreTheWordsOfStyleSheetsAndNoneForAnUnknownParagraph) {
    EXPECT_STREQ(AlignmentName(ParagraphAlignment::kLeft), "left");
    EXPECT_STREQ(AlignmentName(ParagraphAlignment::kRight), "right");
    EXPECT_STREQ(AlignmentName(ParagraphAlignment::kCenter), "center");
    EXPECT_STREQ(AlignmentName(ParagraphAlignment::kJustify), "justify");
    // The result is a null pointer, not an empty string, so a caller has to test it before using
    // it as text.
    EXPECT_EQ(AlignmentName(ParagraphAlignment::kUnknown), nullptr);
    EXPECT_STREQ(AlignmentName(CellAlignment::kLeft), "left");
    EXPECT_STREQ(AlignmentName(CellAlignment::kRight), "right");
    EXPECT_STREQ(AlignmentName(CellAlignment::kCenter), "center");
}

TEST(DamageErrorTest, CarriesItsReasonAndPlaceBesideItsOneLineMessage) {
    const Error e(Damage{"the file ends inside a block (truncated?)", 1234});
    EXPECT_EQ(e.kind(), Error::Kind::kDamaged);
    EXPECT_STREQ(e.what(), "damaged document: the file ends inside a block (truncated?)");
    // ASSERT ends the test here if the optional is empty, before the lines below dereference it.
    ASSERT_TRUE(e.damage().has_value());
    EXPECT_EQ(e.damage()->what, "the file ends inside a block (truncated?)");
    EXPECT_EQ(e.damage()->offset, 1234u);
    // An error built from a kind and a text has no reason or offset, even with the same prefix, so
    // kDamaged alone does not promise that damage() holds a value.
    EXPECT_FALSE(Error(Error::Kind::kDamaged, "damaged document: x").damage().has_value());
}

}  // namespace
}  // namespace fw3::host
