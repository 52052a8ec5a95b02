// The instance's path through the document: the frames it has entered (the
// visit list), the linked text frames the last link list names, the end of
// the document, and the counts the last call left.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

void RecordVisit(FilterProc *p, uint32_t position, uint16_t id);
// The stream stands at offset 6 of a link-list block at frameStack[level].
void ReadLinkList(FilterProc *p);
// Removes `id` from the current link list; true when it was there.
bool TakeLinkedId(FilterProc *p, uint16_t id);
// The search met the end of the file: no frame is current any more, and
// every later read reports the end of the document.
void EndDocument(FilterProc *p);

// At the end of every call that reads or moves: the counts as it leaves them.
void MarkCounts(FilterProc *p);
// Whether the counts are as the last call left them (a host that put a
// block back without a seek may have changed them).
bool CountsAsMarked(const FilterProc *p);

}  // namespace fw3
