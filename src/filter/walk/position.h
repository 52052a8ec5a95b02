// Remembering a place in the document and returning to it, and the check
// of the state a host put back.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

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
// The return to the place savedPos and the save blocks name; 0, or
// 0xFFFF when the place could not be wholly restored.
uint16_t ReturnToSavedPlace(FilterProc *p);

}  // namespace fw3
