// The paragraph-format decoder shared by a word frame's header and the
// paragraph-format escapes of its text, and the indent announcement.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

// Both carry the same bytes after a flag byte (the header's format byte,
// or the escape byte): left indent, right-margin column, alignment and
// indent, tab byte, then one byte not interpreted (which the escape passes
// over; after the header the text is sought). They differ in these.
struct FormatReading {
    // A left indent of 128 and more is none.
    bool highLeftIndentIsNone;
    // "No tabs" drops a custom ruler too.
    bool noTabsDropsRuler;
    // A ruler sets the interval to 0; else the interval is kept.
    bool rulerClearsInterval;
};
inline constexpr FormatReading kHeaderFormat{false, true, false};
inline constexpr FormatReading kEscapeFormat{true, false, true};

// What the tab byte chose.
enum class TabChoice : uint8_t { kNoTabs, kRuler, kInterval };

// Reads the four bytes after the flag byte `flags` from the stream position
// into the indents, the alignment and the tabs (a ruler's stops loaded).
TabChoice ReadParagraphFormat(FilterProc *p, uint16_t flags, const FormatReading &how);
// OutParaIndents with the current indents in twips.
void AnnounceIndents(FilterProc *p);

}  // namespace fw3
