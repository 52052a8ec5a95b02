#include "document/path.h"

#include <cstdint>

#include "document/blocks.h"
#include "instance/reads.h"

namespace fw3 {

void RecordVisit(FilterProc *p, uint32_t position, uint16_t id) {
    // Full at 200 entries: later frames are not recorded, and restoring a
    // place below them finds their parents by a lookup instead.
    const int count = p->visitCount;
    if (count >= kVisitListSize) return;
    if (count > 0 && !(static_cast<int32_t>(p->visitList[count - 1].position) < static_cast<int32_t>(position)))
        return;
    p->visitList[count] = VisitEntry{id, position};
    p->visitCount = static_cast<int16_t>(count + 1);
}

bool TakeLinkedId(FilterProc *p, uint16_t id) {
    const int count = p->linkedCount;
    for (int i = 0; i < count; ++i) {
        if (p->linkedIds[i] != id) continue;
        for (int j = i + 1; j < count; ++j) p->linkedIds[j - 1] = p->linkedIds[j];
        p->linkedCount = static_cast<int16_t>(count - 1);
        return true;
    }
    return false;
}

void ReadLinkList(FilterProc *p) {
    p->linkedCount = 0;
    uint16_t count = GetWord(p);
    uint16_t offset = GetWord(p);
    uint32_t position = LevelEntry(p).start + offset;
    const uint32_t end = position + 2u * count;
    Seek(p, position);
    while (position < end && p->linkedCount < kLinkedIdCount) {
        uint16_t id = GetWord(p);
        // Ids below 256 name no linked text frame.
        if (id >= 256) p->linkedIds[p->linkedCount++] = id;
        position += 2;
    }
}

void EndDocument(FilterProc *p) {
    // The first entry names no frame, so the dispatch finds nothing to read
    // there whatever the last frame was, and the place taken here comes back
    // as the end: its frameKind makes the return search again, and find the
    // end again. The start and end of the failed header are kept.
    p->frameKind = kNoFrame;
    p->stackDepth = 0;
    p->level = 0;
    p->frameStack[0].kind = kNoFrame;
}

namespace {

CountMark CountsNow(const FilterProc *p) {
    const uint8_t depth = ClampedIndex(p->stackDepth);
    const FrameLevel &innermost = p->frameStack[depth];
    CountMark mark{innermost.start, p->textEnd,   innermost.childCount,
                   p->columnCount,  p->extraCount, p->stackDepth,
                   static_cast<uint8_t>(p->pendingFlag != 0), {}};
    for (int d = 0; d <= depth; ++d) mark.kinds[d] = p->frameStack[d].kind;
    return mark;
}

bool SameCounts(const CountMark &a, const CountMark &b) {
    for (int d = 0; d < kFrameStackSize; ++d)
        if (a.kinds[d] != b.kinds[d]) return false;
    return a.table == b.table && a.textEnd == b.textEnd && a.rows == b.rows && a.columns == b.columns &&
           a.extra == b.extra && a.depth == b.depth && a.pending == b.pending;
}

}  // namespace

void MarkCounts(FilterProc *p) { p->mark = CountsNow(p); }

bool CountsAsMarked(const FilterProc *p) { return SameCounts(p->mark, CountsNow(p)); }

}  // namespace fw3
