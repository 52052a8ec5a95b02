// layout/: the file format's layout, shared with the document builder.
//
// The layout of a Framework III file, as the filter reads it and the
// document builder writes it: blocks on 16-byte boundaries, each opening
// with a 6-byte header (length in 16-byte units, id, one byte not
// interpreted, kind); the offsets inside the blocks the filter reads; the
// flag bits and byte codes of paragraph formats, word text, cells and names.
#pragma once

#include <cstdint>

namespace fw3 {

// ---- Blocks ----
inline constexpr uint32_t kUnit = 16;
// The header: the length at 0, then these.
inline constexpr uint32_t kOffId = 2;
inline constexpr uint32_t kOffKind = 5;
inline constexpr uint32_t kHeaderSize = 6;

// Block kinds (the byte at kOffKind).
inline constexpr uint8_t kKindWordFrame = 0;
inline constexpr uint8_t kKindName = 3;  // reached only by id: its kind is not looked at
inline constexpr uint8_t kKindLinkedText = 4;
inline constexpr uint8_t kKindRow = 6;  // rows and records, reached only by id
inline constexpr uint8_t kKindTextCell = 7;
inline constexpr uint8_t kKindTextCell8 = 8;  // without alignment bits: alignment code 1
inline constexpr uint8_t kKindBlankCell = 9;  // a cell block of any other kind is blank
inline constexpr uint8_t kKindContainer = 10;
inline constexpr uint8_t kKindContainerAlt = 12;
inline constexpr uint8_t kKindTableFrame = 14;
inline constexpr uint8_t kKindColumnDescription = 20;
inline constexpr uint8_t kKindLinkList = 21;

constexpr bool IsContainerKind(uint8_t kind) { return kind == kKindContainer || kind == kKindContainerAlt; }

// ---- Frame blocks ----
inline constexpr uint32_t kOffCount = 6;       // child, row, link or text count; text length
inline constexpr uint32_t kOffListOffset = 8;  // text offset, link-list offset
inline constexpr uint32_t kOffParentId = 10;
inline constexpr uint32_t kOffNameId = 30;
inline constexpr uint32_t kOffFormat = 83;  // paragraph flags; table flags
inline constexpr uint32_t kOffLeftIndent = 84;
inline constexpr uint32_t kOffRightColumn = 85;
inline constexpr uint32_t kOffAlignIndent = 86;
inline constexpr uint32_t kOffTab = 87;
inline constexpr uint32_t kOffChildList = 89;  // a word frame's tab rulers begin here too
inline constexpr uint32_t kOffColumnBlockId = 96;
inline constexpr uint32_t kOffRowList = 98;

// Bit 3 of the table flags (the byte at kOffFormat) marks a database.
inline constexpr uint8_t kTableFlagDatabase = 0x08;

// ---- Paragraph formats ----
// The flags of a word frame's format byte, or of a paragraph-format
// escape's escape byte.
inline constexpr uint8_t kFormatNoLeftIndent = 0x80;
inline constexpr uint8_t kFormatNoRightIndent = 0x40;
// The text area is 65 columns; the right indent is 65 minus the
// right-margin column.
inline constexpr int32_t kTextColumns = 65;
// The alignment and indent byte: bits 0-1 the alignment code, bits 2-7 the
// first-line indent, a signed 6-bit number of columns.
inline constexpr uint8_t kAlignCodeMask = 0x03;
inline constexpr int kIndentShift = 2;
inline constexpr uint8_t kIndentMask = 0x3F;
// The tab byte: "no tabs", a ruler id (bit 6 set), or the interval of the
// default stops in its low bits.
inline constexpr uint8_t kNoTabs = 255;
inline constexpr uint8_t kTabRuler = 0x40;
inline constexpr uint8_t kTabIntervalMask = 0x7F;

// ---- Word text ----
inline constexpr uint8_t kByteEscape = 0x00;
inline constexpr uint8_t kByteTab = 0x09;
inline constexpr uint8_t kByteLineEnd = 0x0D;
inline constexpr uint8_t kByteSpecialSpace = 0xFE;
inline constexpr uint8_t kFirstChar = 0x20;
inline constexpr uint8_t kLastChar = 0xFD;

// Escape sub-codes, in bits 0-5 of the escape byte of word text (bits 0-6
// in cell texts).
inline constexpr uint8_t kEscapeParagraph = 1;
inline constexpr uint8_t kEscapePageMarker = 3;
inline constexpr uint8_t kEscapeAttributes = 5;
inline constexpr uint8_t kEscapeSpecial = 7;
inline constexpr uint8_t kEscapeEmbedded = 10;
inline constexpr uint8_t kSubCodeMask = 0x3F;
inline constexpr uint8_t kCellSubCodeMask = 0x7F;
// Bit 7 of an attribute escape: every attribute off.
inline constexpr uint8_t kEscapeAllOff = 0x80;

// Attribute bits of attribute escapes: attributes 2, 3 and 4.
inline constexpr uint8_t kAttr2 = 1;
inline constexpr uint8_t kAttr3 = 2;
inline constexpr uint8_t kAttr4 = 4;
inline constexpr uint8_t kAttributeMask = kAttr2 | kAttr3 | kAttr4;

// ---- Column-description blocks (kind 20) ----
inline constexpr uint32_t kOffColumnCount = 6;    // i16 N
inline constexpr uint32_t kOffColumnWidths = 12;  // N u16 entries, low byte the width
inline constexpr uint16_t kWidthMask = 0x00FF;

// ---- Name blocks ----
inline constexpr uint32_t kOffNameLength = 6;  // i16 C, bytes of the encoded name
inline constexpr uint32_t kOffNameText = 8;    // u16 offset of the encoded name

// ---- Row and record blocks ----
inline constexpr uint32_t kOffCellCount = 6;  // i16 cell count
inline constexpr uint32_t kOffCellIds = 12;   // one u16 id per cell
// A cell id with bit 0 set is an empty cell with no block.
inline constexpr uint16_t kCellIdEmpty = 0x0001;

// ---- Cell blocks ----
inline constexpr uint32_t kOffCellTextLength = 6;  // i16 C
inline constexpr uint32_t kOffCellTextOffset = 8;  // u16 offset of the encoded text
inline constexpr uint32_t kOffCellFormat = 17;     // bits 6 and 7: the alignment
inline constexpr uint8_t kCellAlignMask = 0xC0;
inline constexpr uint8_t kCellAlignBits1 = 0xC0;  // gives alignment code 1
inline constexpr uint8_t kCellAlignBits2 = 0x80;  // gives alignment code 2

}  // namespace fw3
