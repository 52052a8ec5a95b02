// Helpers shared by the paragraph-format reader and the text decoder.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

// tabInterval value and tab byte meaning "no tabs".
inline constexpr uint8_t kNoTabs = 255;

// Sets alignment and firstIndent from an alignment and indent byte.
void SetAlignmentAndIndent(FilterProc *p, uint16_t value);
// Reads a tab byte; one beyond the end of the file reads as kNoTabs.
uint16_t ReadTabByte(FilterProc *p);
// OutParaIndents with the current indents in twips.
void AnnounceIndents(FilterProc *p);

}  // namespace fw3
