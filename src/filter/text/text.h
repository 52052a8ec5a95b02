// Word-processing frames: the paragraph format and tab rulers of a word
// frame's header, the tab-stop announcement, and the text decoder.
#pragma once

#include <cstdint>

#include "document/reader.h"
#include "instance/filter_proc.h"
#include "layout/block_layout.h"

namespace fw3 {

// Horizontal measures: one character column is 144 twips; the text area is
// 65 columns, 9360 twips.
inline constexpr int32_t kTwipsPerColumn = 144;
inline constexpr int32_t kTextWidthTwips = kTextColumns * kTwipsPerColumn;

// Called with the stream at offset 6 of a word frame (kind 0) or linked text
// frame (kind 4) at frameStack[level]; leaves the stream at textStart.
void ReadFrameFormat(FilterProc *p, uint8_t kind);
// The text bounds of the word or linked text frame at `frame`, as its block
// gives them: false when they were not the instance's.
bool CheckTextBounds(FilterProc *p, FrameLevel &frame);
// The section start of a word or linked text frame.
void StartTextSection(FilterProc *p);
// Fills tabStops from the frame's ruler record with id `rulerId`; the stream
// position is kept.
void LoadTabRuler(FilterProc *p, uint8_t rulerId);
void AnnounceTabStops(FilterProc *p);
// Reader of word and linked text frames: kFinished when the text has ended
// (stream at the frame's block end), kStopped when the host stopped at a
// paragraph break.
ReadResult DecodeText(FilterProc *p);

}  // namespace fw3
