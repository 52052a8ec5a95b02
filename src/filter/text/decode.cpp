// text/: word and linked text frames: paragraph formats, tab rulers and
// the text decoder.
//
// The text decoder of word frames and linked text frames.
//
// Text bytes 0x20..0xFD are characters; 0x0D ends a line (a space, and a
// paragraph break when it is the text's last line end); 0x09 is a tab; 0xFE
// a special space; 0x00 opens an escape whose byte holds a sub-code in bits
// 0-5 and two flags in bits 6 and 7. Other bytes are ignored.
//
// One call decodes until the host answers 1 to a paragraph break or the text
// ends. Bytes beyond textEnd are never shown: when the text runs out without
// a final break, or the host stopped at its last break, the frame ends at
// textEnd.
#include <cstdint>

#include "instance/filter_proc.h"
#include "instance/output.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "instance/reads.h"
#include "text/text.h"
#include "text/text_internal.h"

namespace fw3 {
namespace {

// Characters the decoder shows of its own.
constexpr uint16_t kSpace = 0x20;
constexpr uint16_t kHyphen = 0x2D;
constexpr uint16_t kDigitZero = 0x30;

// OutSpecial and OutCharEx kinds.
constexpr uint16_t kSpecialTab = 1;
constexpr uint16_t kSpecialEscape = 3;
constexpr uint16_t kSpecialPageMarker = 4;
constexpr uint16_t kCharExSpecialSpace = 1;
constexpr uint16_t kCharExMarker = 2;
constexpr int kMarkerHyphens = 10;

// The host's alignment code of left-aligned text.
constexpr uint16_t kAlignLeft = 1;

bool AtTextEnd(const FilterProc *p) { return static_cast<int32_t>(Tell(p)) >= static_cast<int32_t>(p->textEnd); }

// A byte shown as the character it is.
constexpr bool IsChar(uint32_t c) { return c - kFirstChar <= uint32_t{kLastChar - kFirstChar}; }

ReadResult StopAtBreak(int32_t answer, bool textEnded) {
    if (answer == 1) return ReadResult::kStopped;
    return textEnded ? ReadResult::kFinished : ReadResult::kGoOn;
}

ReadResult ParagraphFormatEscape(FilterProc *p, uint16_t escape) {
    const uint16_t oldLeft = p->leftMargin;
    const int16_t oldRight = p->rightMargin, oldFirst = p->firstIndent;
    const uint8_t oldAlignment = p->alignment, oldInterval = p->tabInterval;
    p->paraChanged = 0;

    const TabChoice tab = ReadParagraphFormat(p, escape, kEscapeFormat);
    SkipByte(p);  // the byte not interpreted
    if (tab == TabChoice::kRuler || (tab == TabChoice::kInterval && p->tabInterval != oldInterval))
        p->paraChanged = 1;

    // The break ends the paragraph before the new format.
    if (OutBreak(p, kBreakParagraph, 0) == 1) return ReadResult::kStopped;
    if (AtTextEnd(p)) return ReadResult::kFinished;
    if (p->firstIndent != oldFirst || p->leftMargin != oldLeft || p->rightMargin != oldRight) {
        p->paraChanged = 1;
        AnnounceIndents(p);
    }
    if (p->alignment != oldAlignment) OutParaAlign(p, p->alignment);
    if (p->paraChanged != 0) AnnounceTabStops(p);
    return ReadResult::kGoOn;
}

ReadResult PageMarkerEscape(FilterProc *p) {
    OutSpecial(p, kSpecialPageMarker, 1);
    const bool attr2On = (p->charAttrs & kAttr2) != 0;
    if (!attr2On) OutCharAttr(p, 2, 1);
    for (int i = 0; i < kMarkerHyphens; ++i) OutCharEx(p, kHyphen, kCharExMarker);
    OutCharEx(p, kSpace, kCharExMarker);
    const uint16_t number = GetByte(p);
    OutCharEx(p, static_cast<uint16_t>(kDigitZero + number), kCharExMarker);
    OutCharEx(p, kSpace, kCharExMarker);
    for (int i = 0; i < kMarkerHyphens; ++i) OutCharEx(p, kHyphen, kCharExMarker);
    if (!attr2On) OutCharAttr(p, 2, 0);
    const int32_t answer = OutBreak(p, kBreakParagraph, 0);
    const bool textEnded = AtTextEnd(p);  // before the two trailing bytes
    SkipByte(p);
    SkipByte(p);
    return StopAtBreak(answer, textEnded);
}

void AttributeEscape(FilterProc *p, uint16_t escape) {
    const uint16_t bits = GetByte(p);
    const uint8_t on = p->charAttrs;
    uint8_t next = 0;
    if (escape & kEscapeAllOff) {
        if (on & kAttr2) OutCharAttr(p, 2, 0);
        if (on & kAttr4) OutCharAttr(p, 4, 0);
        if (on & kAttr3) OutCharAttr(p, 3, 0);
    } else {
        constexpr struct {
            uint8_t bit;
            uint16_t attribute;
        } kOrder[] = {{kAttr2, 2}, {kAttr3, 3}, {kAttr4, 4}};
        for (const auto &a : kOrder) {
            if (bits & a.bit) {
                if (!(on & a.bit)) OutCharAttr(p, a.attribute, 1);
                next |= a.bit;
            } else if (on & a.bit) {
                OutCharAttr(p, a.attribute, 0);
            }
        }
    }
    SkipByte(p);
    p->charAttrs = next;
}

void EmbeddedTextEscape(FilterProc *p) {
    SkipByte(p);
    SkipByte(p);
    SkipByte(p);
    const bool attr2On = (p->charAttrs & kAttr2) != 0;
    // The characters are shown as they stand, up to their 0 byte, and never
    // from beyond the text.
    while (!AtTextEnd(p)) {
        const uint16_t c = GetByte(p);
        if (c == 0 || c == kEndOfData) break;
        if (!attr2On) OutCharAttr(p, 2, 1);
        OutChar(p, c);
        if (!attr2On) OutCharAttr(p, 2, 0);
    }
}

void SkipToZero(FilterProc *p) {
    uint16_t b;
    do {
        b = GetByte(p);
    } while (b != 0 && b != kEndOfData);
}

// Acts on one escape; ReadResult::kGoOn, or the call's result.
ReadResult Escape(FilterProc *p) {
    const uint16_t escape = GetByte(p);
    switch (escape & kSubCodeMask) {
        case kEscapeParagraph: return ParagraphFormatEscape(p, escape);
        case kEscapePageMarker: return PageMarkerEscape(p);
        case kEscapeAttributes: AttributeEscape(p, escape); return ReadResult::kGoOn;
        case kEscapeSpecial:
            OutSpecial(p, kSpecialEscape, 2);
            SkipByte(p);
            return ReadResult::kGoOn;
        case kEscapeEmbedded: EmbeddedTextEscape(p); return ReadResult::kGoOn;
        default:
            // Sub-codes without an action: their bytes run to the next 0.
            if (escape != 0) SkipToZero(p);
            return ReadResult::kGoOn;
    }
}

// Acts on a text byte that is not a character: ReadResult::kGoOn, or the call's
// result.
ReadResult ControlByte(FilterProc *p, uint16_t c) {
    switch (c) {
        case kEndOfData: return ReadResult::kFinished;
        case kByteLineEnd:
            OutChar(p, kSpace);
            if (!AtTextEnd(p)) return ReadResult::kGoOn;
            return OutBreak(p, kBreakParagraph, 0) == 1 ? ReadResult::kStopped : ReadResult::kFinished;
        case kByteTab:
            if (p->tabInterval != kNoTabs && p->alignment == kAlignLeft) OutSpecial(p, kSpecialTab, 1);
            return ReadResult::kGoOn;
        case kByteSpecialSpace: OutCharEx(p, kSpace, kCharExSpecialSpace); return ReadResult::kGoOn;
        case kByteEscape: return Escape(p);
        default: return ReadResult::kGoOn;  // other bytes are ignored
    }
}

// Decodes the `left` bytes of text before textEnd, until the host stops at
// a break or the text ends.
ReadResult DecodeBytes(FilterProc *p, int32_t left) {
    StreamBuffer *const b = p->stream;
    // `left` is counted down in the character loop, and recomputed after an
    // escape, which may read several bytes.
    while (left > 0) {
        // A run of characters inside the window, taken in place. The stream
        // is moved past each character before the character goes out: an
        // output routine may ask the filter for the place, and a host
        // remember it there.
        ByteRun run = TakeByteRun(b, left);
        const uint8_t *const start = run.next;
        while (run.next != run.end && IsChar(*run.next)) OutChar(p, PassByte(b, run));
        left -= static_cast<int32_t>(run.next - start);
        if (left <= 0) break;
        const uint16_t c = GetByte(b);
        --left;
        if (IsChar(c)) {
            OutChar(p, c);
            continue;
        }
        const ReadResult result = ControlByte(p, c);
        if (result != ReadResult::kGoOn) return result;
        if (c == kByteEscape) left = static_cast<int32_t>(p->textEnd - BufferTell(b));
    }
    return ReadResult::kFinished;
}

}  // namespace

ReadResult DecodeText(FilterProc *p) {
    ReadResult result = ReadResult::kFinished;
    const int32_t left = static_cast<int32_t>(p->textEnd - Tell(p));
    if (left > 0) {
        OutMargins(p, 0, kTextWidthTwips);
        AnnounceIndents(p);
        OutParaAlign(p, p->alignment);
        AnnounceTabStops(p);
        result = DecodeBytes(p, left);
    }
    if (result == ReadResult::kFinished) {
        Seek(p, LevelEntry(p).end);
        if (p->level == 0) p->frameKind = kNoFrame;
    }
    return result;
}

}  // namespace fw3
