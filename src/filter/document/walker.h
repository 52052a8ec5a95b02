// The frame walker: places the instance on the next frame that carries
// content, in file order, descending into containers to their first listed
// child. Also the read dispatch, the container traversal and the return to
// a remembered place, which drive the walker.
#pragma once

#include <cstdint>

#include "boundary/filter_proc.h"

namespace fw3 {

// 0 when a frame was entered, 0xFFFF when a header lay beyond the end of the
// file. Runs at the current stream position, at depth `level`.
uint16_t NextFrame(FilterProc *p);
// Whether a frame of `kind` may be pushed on the FrameStack as the next
// entry: it must fit, and a container must leave room for its members.
// At every depth: a frame that does not fit ends the containers around it and is read as a top-level frame.
// The walk takes it up from its block, so none is lost, and what follows it
// is read in file order, where a container's members are stored after it,
// in list order.
bool FitsOnStack(const FilterProc *p, uint8_t kind);
// The stream stands at offset 6 of a container block at frameStack[level].
// True when the descent met a child that does not fit on the FrameStack:
// the stream then stands at that child's block.
bool EnterContainer(FilterProc *p);
// Takes the next id of the container's child list and enters that child,
// looking it up from `lookupStart`; true as for EnterContainer.
bool EnterFirstChild(FilterProc *p, uint32_t lookupStart);
// The stream stands at offset 6 of a link-list block at frameStack[level].
void ReadLinkList(FilterProc *p);
void RecordVisit(FilterProc *p, uint32_t position, uint16_t id);
// The search met the end of the file: no frame is current any more, and
// every later read reports the end of the document.
void EndDocument(FilterProc *p);

// Checks the state a host put back (VwSetData, VwSetSectionData) against
// the document: the FrameStack's entries against their blocks, the
// innermost frame's text bounds or table counts. What the document does
// not back is replaced by what it does; false when something was. A path
// that names no frames of the document ends it.
bool CheckRestoredState(FilterProc *p);
// For the calls that read: checks the counts when they are not as the last
// call left them (put back without VwStreamSeek), and leaves the stream
// where it was.
void TakeUpRestoredState(FilterProc *p);
// At the end of every call that reads or moves: the counts as it leaves them.
void MarkCounts(FilterProc *p);

// The reader of container frames: the open member, then the next member.
uint16_t TraverseContainer(FilterProc *p);

// The work of the exported calls, inside the guard of exports/routines.cpp
// (the work scope, the stream, the restored state taken up, the counts
// marked). Opening a document: the file information, and the walk to its
// first frame; 0, or VW_STREAM_OPEN_NO_FRAME.
int32_t OpenDocument(FilterProc *p, VwFileInfo *info);
// One read of the current section, to a break the host stopped at or to
// the section's end, where the walk places the instance on the next frame.
void ReadSection(FilterProc *p);
// The return to the place savedPos and the save blocks name; 0, or
// 0xFFFF when the place could not be wholly restored.
uint16_t ReturnToSavedPlace(FilterProc *p);

}  // namespace fw3
