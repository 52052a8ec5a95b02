/*
 * Builds byte sequences from characters, escapes and tab rulers, appending to a buffer through
 * calls that can be chained. Text also keeps a list of pieces beside its bytes, each with the
 * offset where it starts, so the two have to grow in step: character calls extend or open a run,
 * and escape calls open a piece of their own. CellText and NameText append bytes without recording
 * pieces. Text::Plain sits on top, turning ordinary text into Paragraph, Byte and LineEnd calls.
 */
#include "builder/encoding.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace fw3::build {
namespace {

void Append(Bytes &out, std::string_view chars) {
    for (char c : chars) out.push_back(static_cast<uint8_t>(c));
}

}  // namespace

uint8_t ParaFormat::AlignIndentByte() const {
    // Masking comes before the shift, so indent bits that do not fit are dropped, and the cast to
    // unsigned keeps the arithmetic off negative values.
    return static_cast<uint8_t>(((static_cast<unsigned>(firstIndent) & kIndentMask) << kIndentShift) |
                                (alignCode & kAlignCodeMask));
}

uint8_t ParaFormat::Flags() const {
    return static_cast<uint8_t>((zeroLeft ? kFormatNoLeftIndent : 0) | (zeroRight ? kFormatNoRightIndent : 0));
}

Bytes TabRuler::Encode() const {
    // The record at its full size, then filled in: push_back after reserve
    // makes GCC 14 at -O3 warn of a delete of a pointer into the block
    // (-Wfree-nonheap-object) that never happens.
    Bytes out(3 + positions.size() + 1, 0);
    // Low byte first: a lead of 0x0102 is stored as 02 01. With two positions the record has six
    // bytes, and the last keeps its initial 0.
    out[0] = static_cast<uint8_t>(lead & 0xFF);
    out[1] = static_cast<uint8_t>(lead >> 8);
    out[2] = id;
    std::copy(positions.begin(), positions.end(), out.begin() + 3);
    return out;
}

// The last `count` bytes are characters: part of the run they follow.
void Text::Characters(size_t count) {
    if (count == 0) return;
    // The characters must already be in the buffer, since the start is counted back from its end:
    // 4 bytes of escape, then 2 characters, give 6 - 2 = 4. An open run keeps its earlier start.
    const auto start = static_cast<uint32_t>(bytes_.size() - count);
    if (pieces_.empty() || pieces_.back().kind != Piece::Kind::kChars) pieces_.push_back(Piece{.start = start});
}

Text &Text::Escape(Piece piece, std::initializer_list<uint8_t> bytes) {
    // Taken before the insert, so it is the offset of the escape's first byte; a start set by the
    // caller is overwritten.
    piece.start = static_cast<uint32_t>(bytes_.size());
    pieces_.push_back(piece);
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

Text &Text::Chars(std::string_view chars) {
    Append(bytes_, chars);
    Characters(chars.size());
    return *this;
}
Text &Text::Byte(uint8_t byte) {
    bytes_.push_back(byte);
    Characters(1);
    return *this;
}
// Raw bytes may hold anything: one piece, never cut.
Text &Text::Raw(std::initializer_list<uint8_t> bytes) { return Escape(Piece{.kind = Piece::Kind::kEscape}, bytes); }
Text &Text::Raw(const Bytes &bytes) {
    pieces_.push_back(Piece{.start = static_cast<uint32_t>(bytes_.size()), .kind = Piece::Kind::kEscape});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}
Text &Text::LineEnd() { return Byte(kByteLineEnd); }
Text &Text::Tab() { return Byte(kByteTab); }
Text &Text::HardSpace() { return Byte(kByteSpecialSpace); }

Text &Text::Paragraph(const ParaFormat &next) {
    // The flags share the code byte, and the piece keeps the whole format as well as its encoded
    // form.
    return Escape(Piece{.kind = Piece::Kind::kParagraph, .format = next},
                  {kByteEscape, static_cast<uint8_t>(kEscapeParagraph | next.Flags()), next.leftIndent, next.rightColumn,
                   next.AlignIndentByte(), next.tab, 0});
}

Text &Text::Attributes(uint8_t bits) {
    // The piece holds only the masked bits, while the byte written carries all of them.
    return Escape(Piece{.kind = Piece::Kind::kAttributes, .attributes = static_cast<uint8_t>(bits & kAttributeMask)},
                  {kByteEscape, kEscapeAttributes, bits, 0});
}
Text &Text::AttributesOff() {
    return Escape(Piece{.kind = Piece::Kind::kAttributes}, {kByteEscape, kEscapeAttributes | kEscapeAllOff, 0, 0});
}
Text &Text::PageMarker(uint8_t number) {
    return Escape(Piece{.kind = Piece::Kind::kEscape}, {kByteEscape, kEscapePageMarker, number, 0, 0});
}
Text &Text::Special() { return Escape(Piece{.kind = Piece::Kind::kEscape}, {kByteEscape, kEscapeSpecial, 0}); }

Text &Text::Embedded(std::string_view chars) {
    // The characters and closing zero bypass Characters, so they stay in this escape's piece and
    // later characters open a new run.
    Escape(Piece{.kind = Piece::Kind::kEscape}, {kByteEscape, kEscapeEmbedded, 0, 0, 0});
    Append(bytes_, chars);
    bytes_.push_back(0);
    return *this;
}

Text Text::Plain(std::string_view text, const ParaFormat &format) {
    Text out;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    bool first = true;
    // The first pass runs even for empty text, which therefore yields a single line end.
    // "a\nb\n\n\nc\n" gives a, line end, b, paragraph escape, c, line end: extra blank lines
    // collapse, and the format is written only between paragraphs.
    while (!text.empty() || first) {
        size_t blank = text.find("\n\n");
        std::string_view para = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 2);
        while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
        if (!first) out.Paragraph(format);
        first = false;
        for (char c : para) {
            if (c == '\n')
                out.LineEnd();
            else
                out.Byte(static_cast<uint8_t>(c));
        }
    }
    return out.LineEnd();
}

CellText &CellText::Chars(std::string_view chars) {
    Append(bytes_, chars);
    return *this;
}
CellText &CellText::Attributes(uint8_t bits) { return Raw({kByteEscape, kEscapeAttributes, bits, 0}); }
CellText &CellText::AttributesOff() { return Raw({kByteEscape, kEscapeAttributes | kEscapeAllOff, 0, 0}); }
CellText &CellText::Escape(uint8_t code) { return Raw({kByteEscape, code}); }
CellText &CellText::Raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

NameText &NameText::Chars(std::string_view chars) {
    Append(bytes_, chars);
    return *this;
}
// The same two bytes that Escape writes for an empty body.
NameText &NameText::Zero() { return Raw({0, 0}); }
NameText &NameText::Escape(std::initializer_list<uint8_t> body) {
    bytes_.push_back(0);
    bytes_.insert(bytes_.end(), body);
    bytes_.push_back(0);
    return *this;
}
NameText &NameText::Raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

}  // namespace fw3::build
