// Encoders for the byte sequences inside Framework III blocks: the paragraph
// format of a word frame and of its paragraph-format escapes, tab rulers, word
// text with its escapes, cell texts and name texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "block_layout.h"

namespace fw3::build {

using Bytes = std::vector<uint8_t>;

// Tab byte values: kNoTabs, default stops, or a ruler id.
using fw3::kNoTabs;
// Default stops every `columns` columns (0 to 63: the ruler bit must stay clear).
constexpr uint8_t TabEvery(uint8_t columns) { return columns & (kTabIntervalMask & ~kTabRuler); }
// A custom ruler is selected by its id, a byte with the ruler bit (6) set.
constexpr bool IsRulerId(uint8_t tab) { return tab != kNoTabs && (tab & kTabRuler) != 0; }

// A paragraph format as the file stores it: the header at offsets 83 to 88 of
// a word frame, or the body of a paragraph-format escape, whose escape byte
// carries the two flags.
struct ParaFormat {
    uint8_t leftIndent = 0;    // columns
    uint8_t rightColumn = kTextColumns;  // the right-margin column; the right indent is 65 minus it
    // The file's two-bit alignment code; the host receives 0 as 2, 1 as 1,
    // 2 as 4 and 3 as 3. Tab characters are passed on only with code 1.
    uint8_t alignCode = 1;
    int firstIndent = 0;        // columns; stored as a signed 6-bit number (-32 to 31)
    uint8_t tab = TabEvery(5);  // kNoTabs, TabEvery(n) or a ruler id
    bool zeroLeft = false;      // flag bit 7: the left indent counts as 0
    bool zeroRight = false;     // flag bit 6: the right indent counts as 0

    // Bits 0-1 the alignment code, bits 2-7 the first-line indent.
    uint8_t AlignIndentByte() const;
    // Bit 7 zeroLeft, bit 6 zeroRight.
    uint8_t Flags() const;
};

// A tab ruler record of a word frame: two bytes the filter does not read,
// the ruler id, the positions in columns and a closing 0.
struct TabRuler {
    uint8_t id = kTabRuler;
    std::vector<uint8_t> positions;
    uint16_t lead = 0;  // the two bytes that open the record
    Bytes Encode() const;
};

// Attribute bits of the attribute escapes: bit 0 attribute 2, bit 1
// attribute 3, bit 2 attribute 4.
using fw3::kAttr2;
using fw3::kAttr3;
using fw3::kAttr4;

// Word text: characters, line ends and escapes, appended in reading order.
class Text {
public:
    Text() = default;
    explicit Text(std::string_view chars) { Chars(chars); }

    // Each byte as it stands: 0x20 to 0xFD are characters.
    Text &Chars(std::string_view chars);
    Text &Byte(uint8_t byte);
    Text &Raw(std::initializer_list<uint8_t> bytes);
    Text &Raw(const Bytes &bytes);
    // 0x0D: a space; at the end of the text, the text's last paragraph break.
    Text &LineEnd();
    Text &Tab();        // 0x09
    Text &HardSpace();  // 0xFE
    // A paragraph break followed by the format of the next paragraph.
    Text &Paragraph(const ParaFormat &next);
    // Switches the attributes to exactly `bits`.
    Text &Attributes(uint8_t bits);
    // Switches every attribute off (flag bit 7 of the escape).
    Text &AttributesOff();
    // A page-marker line numbered `number`, then a paragraph break.
    Text &PageMarker(uint8_t number);
    Text &Special();  // the special escape: OutSpecial(3, 2)
    // Characters shown as they stand, ended by a 0 byte.
    Text &Embedded(std::string_view chars);

    // Plain text: a blank line separates paragraphs (each later one opens
    // with a paragraph-format escape repeating `format`), other line breaks
    // become 0x0D, and the text ends with 0x0D.
    static Text Plain(std::string_view text, const ParaFormat &format = {});

    const Bytes &bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    // The text as its pieces, in order: runs of characters (line ends, tabs
    // and hard spaces included) and escapes, each whole. A text that is cut
    // into several frames is cut between pieces or inside a run of
    // characters, never inside an escape (builder/fit.h).
    struct Piece {
        enum class Kind : uint8_t { kChars, kParagraph, kAttributes, kEscape };
        uint32_t start = 0;  // offset of its first byte
        Kind kind = Kind::kChars;
        ParaFormat format;       // kParagraph: the next paragraph's format
        uint8_t attributes = 0;  // kAttributes: the bits in force after it
    };
    const std::vector<Piece> &pieces() const { return pieces_; }

private:
    void Characters(size_t count);
    Text &Escape(Piece piece, std::initializer_list<uint8_t> bytes);

    Bytes bytes_;
    std::vector<Piece> pieces_;
};

// The encoded text of a cell block (kinds 7 and 8).
class CellText {
public:
    CellText() = default;
    explicit CellText(std::string_view chars) { Chars(chars); }
    CellText &Chars(std::string_view chars);
    // The 4-byte attribute escape: attributes become bits AND 7.
    CellText &Attributes(uint8_t bits);
    CellText &AttributesOff();
    // A 2-byte escape that does nothing: 0, then `code` (not 5 or 0x85).
    CellText &Escape(uint8_t code);
    CellText &Raw(std::initializer_list<uint8_t> bytes);
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// The encoded text of a name block: bytes other than 0 stand for themselves;
// 0, 0 stores a 0; 0, a byte other than 0, bytes up to a 0 is an escape.
class NameText {
public:
    NameText() = default;
    NameText(std::string_view chars) { Chars(chars); }  // NOLINT: names read best as plain strings
    NameText(const char *chars) : NameText(std::string_view(chars)) {}
    NameText &Chars(std::string_view chars);
    NameText &Zero();
    NameText &Escape(std::initializer_list<uint8_t> body);
    NameText &Raw(std::initializer_list<uint8_t> bytes);
    const Bytes &bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace fw3::build
