// Paragraph formats and tab rulers of word frames.
//
// A word frame keeps the format of its first paragraph in a header at
// offsets 83..88 of its block (flags, left indent, right-margin column,
// alignment and first-line indent, tab byte, one byte unused), then tab
// ruler records from offset 89 up to its text. Paragraph-format escapes in
// the text carry the same five bytes.
#include <array>
#include <cstdint>

#include "instance/filter_proc.h"
#include "instance/output.h"
#include "document/blocks.h"
#include "instance/reads.h"
#include "text/text.h"
#include "text/text_internal.h"

namespace fw3 {
namespace {

// Bits 0-1 of the alignment and indent byte, as the host's alignment code.
constexpr std::array<uint8_t, 4> kAlignmentCodes = {2, 1, 4, 3};

constexpr uint16_t kLeftIndentOff = 0x80;  // with highLeftIndentIsNone: no left indent
constexpr uint16_t kFirstIndentLimit = 30;
constexpr int kMaxDefaultStops = 29;

void SetAlignmentAndIndent(FilterProc *p, uint16_t value) {
    p->alignment = kAlignmentCodes[value & kAlignCodeMask];
    // A signed 6-bit number of columns, kept within -30..30.
    int indent = (value >> kIndentShift) & kIndentMask;
    if (indent >= 32) indent -= 64;
    if (indent > kFirstIndentLimit || indent < -static_cast<int>(kFirstIndentLimit)) indent = 0;
    p->firstIndent = static_cast<int16_t>(indent);
}

uint16_t ReadTabByte(FilterProc *p) {
    uint16_t t = GetByte(p);
    // A tab byte beyond the end of the file counts as "no tabs".
    return t == kEndOfData ? kNoTabs : t;
}

}  // namespace

TabChoice ReadParagraphFormat(FilterProc *p, uint16_t flags, const FormatReading &how) {
    const uint16_t left = GetByte(p);
    const bool noLeft = (flags & kFormatNoLeftIndent) != 0 || (how.highLeftIndentIsNone && (left & kLeftIndentOff));
    p->leftMargin = noLeft ? 0 : left;
    const uint16_t rightColumn = GetByte(p);
    p->rightMargin = (flags & kFormatNoRightIndent) != 0 ? 0 : static_cast<int16_t>(kTextColumns - rightColumn);
    SetAlignmentAndIndent(p, GetByte(p));
    const uint16_t tab = ReadTabByte(p);
    TabChoice choice = TabChoice::kInterval;
    if (tab == kNoTabs) {
        if (how.noTabsDropsRuler) p->customTabs = 0;
        p->tabInterval = kNoTabs;
        choice = TabChoice::kNoTabs;
    } else if (tab & kTabRuler) {
        p->customTabs = 1;
        if (how.rulerClearsInterval) p->tabInterval = 0;
        LoadTabRuler(p, static_cast<uint8_t>(tab));
        choice = TabChoice::kRuler;
    } else {
        p->customTabs = 0;
        p->tabInterval = static_cast<uint8_t>(tab & kTabIntervalMask);
    }
    return choice;
}

void AnnounceIndents(FilterProc *p) {
    OutParaIndents(p, static_cast<int16_t>(p->leftMargin) * kTwipsPerColumn, p->rightMargin * kTwipsPerColumn,
                   p->firstIndent * kTwipsPerColumn);
}

void ReadFrameFormat(FilterProc *p, uint8_t kind) {
    const uint32_t start = LevelEntry(p).start;
    const uint16_t length = GetWord(p);
    const uint16_t offset = GetWord(p);
    p->textStart = start + offset;
    p->textEnd = p->textStart + length;
    if (kind == kKindWordFrame) {
        Seek(p, start + kOffFormat);
        const uint16_t flags = GetByte(p);
        ReadParagraphFormat(p, flags, kHeaderFormat);
    }
    Seek(p, p->textStart);
}

// The text bounds of the word or linked text frame at `frame`, as its block
// gives them.
bool CheckTextBounds(FilterProc *p, FrameLevel &frame) {
    Seek(p, frame.start + kOffCount);
    const uint16_t length = GetWord(p);
    const uint32_t start = frame.start + GetWord(p);
    if (p->textStart == start && p->textEnd == start + length) return true;
    p->textStart = start;
    p->textEnd = start + length;
    return false;
}

void StartTextSection(FilterProc *p) {
    p->customTabs = 0;
    p->tabInterval = 0;
    OutSectionType(p, kSectionWordProcessing);
}

void LoadTabRuler(FilterProc *p, uint8_t rulerId) {
    const uint32_t noted = Tell(p);
    Seek(p, p->framePos + kOffChildList);
    // Records: two bytes not interpreted, the ruler id, positions ended by 0.
    for (;;) {
        SkipByte(p);
        SkipByte(p);
        const uint16_t id = GetByte(p);
        // The records end with the file, if not before.
        if (id == kEndOfData) break;
        if (id == rulerId) {
            int stored = 0;
            while (stored < kTabStopCount) {
                const uint16_t column = GetByte(p);
                if (column == 0 || column == kEndOfData) break;
                p->tabStops[stored++] = column;
            }
            if (stored < kTabStopCount) p->tabStops[stored] = 0;
            break;
        }
        uint16_t b;
        do {
            b = GetByte(p);
        } while (b != 0 && b != kEndOfData);
        if (!(static_cast<int32_t>(Tell(p)) < static_cast<int32_t>(p->textStart))) break;
    }
    Seek(p, noted);
}

void AnnounceTabStops(FilterProc *p) {
    TabStopRecord stop{};
    stop.kind = 1;
    OutTabsBegin(p);
    if (p->customTabs != 0) {
        for (int i = 0; i < kTabStopCount && p->tabStops[i] != 0; ++i) {
            stop.position = p->tabStops[i] * kTwipsPerColumn;
            OutTabStop(p, &stop);
        }
    } else if (p->tabInterval != 0) {
        // Default stops: every tabInterval columns, left of the right-margin
        // column, in increasing order.
        const int32_t rightColumn = kTextColumns - p->rightMargin;
        for (int i = 1; i <= kMaxDefaultStops; ++i) {
            const int32_t column = p->tabInterval * i;
            if (column >= rightColumn) break;
            stop.position = column * kTwipsPerColumn;
            OutTabStop(p, &stop);
        }
    }
    OutTabsEnd(p);
}

}  // namespace fw3
