// The frame walker: places the instance on the next frame that carries
// content, in file order, descending into containers to their first listed
// child; and the two calls it drives, the opening of a document and the
// read of a section.
#pragma once

#include <cstdint>

#include "document/reader.h"
#include "instance/filter_proc.h"

namespace fw3 {

// ReadResult::kFinished when a frame was entered, ReadResult::kNothing when a header lay
// beyond the end of the file. Runs at the current stream position, at depth
// `level`.
ReadResult NextFrame(FilterProc *p);

// The work of the exported calls, inside the guard of exports/routines.cpp
// (the work scope, the stream, the restored state taken up, the counts
// marked). Opening a document: the file information, and the walk to its
// first frame; 0, or VW_STREAM_OPEN_NO_FRAME.
int32_t OpenDocument(FilterProc *p, VwFileInfo *info);
// One read of the current section, to a break the host stopped at or to
// the section's end, where the walk places the instance on the next frame.
void ReadSection(FilterProc *p);

}  // namespace fw3
