// Remembering a place in the document and returning to it.
//
// A place is the stream position (savedPos, stored by VwStreamTell) with the
// two save blocks. Returning re-derives from the file what the blocks do not
// hold reliably: the FrameStack path from the innermost frame up to the
// top-level frame (through each frame's parent id at offset 10), and
// childListPos, which lives in the working area.
#include "walk/position.h"

#include <cstdint>

#include "document/blocks.h"
#include "document/path.h"
#include "document/reader.h"
#include "instance/filter_proc.h"
#include "instance/reads.h"
#include "walk/kinds.h"
#include "walk/walker.h"

namespace fw3 {
namespace {

// The position of the frame with block id `id`: from the frames this
// instance has entered, else by a forward lookup from the document's first
// block, so that a place saved by another instance of the same document, or
// below the frames the visit list holds, can still be restored.
uint32_t FindFrame(FilterProc *p, uint16_t id) {
    for (int i = 0; i < p->visitCount; ++i)
        if (p->visitList[i].id == id) return p->visitList[i].position;
    Seek(p, 0);
    const uint32_t first = kUnit * GetWord(p);
    return FindBlockById(p, first, id);
}

bool IsContainerAt(FilterProc *p, uint32_t position) {
    Seek(p, position + kOffKind);
    return KindOf(static_cast<uint8_t>(GetByte(p))).holdsMembers;
}

bool Rebuild(FilterProc *p) {
    if (p->stackDepth > kFrameStackSize - 1) p->stackDepth = kFrameStackSize - 1;
    const uint8_t savedLevel = p->level;
    uint32_t position = p->framePos;
    bool complete = true;
    for (int d = p->stackDepth; d >= 0; --d) {
        p->level = static_cast<uint8_t>(d);
        FrameLevel &entry = p->frameStack[d];
        entry.start = position;
        uint16_t length = GetWord(p);
        entry.end = BlockEnd(position, length);
        p->frameId = GetWord(p);
        SkipByte(p);
        entry.kind = static_cast<uint8_t>(GetByte(p));
        if (d == 0) break;
        Seek(p, position + kOffParentId);
        const uint16_t parent = GetWord(p);
        const uint32_t parentPos = FindFrame(p, parent);
        // A parent is a container stored before its child. Anything else
        // comes from a damaged parent id, and taking it would give the
        // readers a path that leads back in the file, over and over: the
        // rebuild stops, and the entries above keep what the host restored.
        if (parentPos == kNotFound || parentPos >= position || !IsContainerAt(p, parentPos)) {
            complete = false;
            break;
        }
        position = parentPos;
        Seek(p, position);
    }
    p->level = savedLevel;
    return complete;
}

// The entry at depth d, against the block at its start: the kind must be
// the block's, and only a container lies above the innermost entry. False,
// with the child count set from the block, when it was not the block's;
// `lost` when the entry names no such frame at all.
bool CheckEntry(FilterProc *p, int d, bool &lost) {
    FrameLevel &entry = p->frameStack[d];
    Seek(p, entry.start);
    const BlockHeader h = ReadBlockHeader(p);
    const bool innermost = d == p->stackDepth;
    const FrameKind &kind = KindOf(h.kind);
    if (h.pastEnd || h.kind != entry.kind || !(kind.holdsMembers || innermost)) {
        lost = true;
        return false;
    }
    const uint16_t count = GetWord(p);
    bool possible = true;
    if (kind.holdsMembers && entry.childCount != count) {
        entry.childCount = count;
        possible = false;
    }
    if (!innermost) return possible;
    if (kind.check == nullptr) {
        lost = true;
        return false;
    }
    return kind.check(p, entry) && possible;
}

}  // namespace

bool CheckRestoredState(FilterProc *p) {
    // The place at the end of the document: nothing to check.
    if (p->frameStack[0].kind == kNoFrame && p->stackDepth == 0) return true;
    bool possible = true;
    if (p->stackDepth > kFrameStackSize - 1) {
        p->stackDepth = kFrameStackSize - 1;
        possible = false;
    }
    bool lost = false;
    for (int d = 0; d <= p->stackDepth && !lost; ++d) possible = CheckEntry(p, d, lost) && possible;
    // A path that names no frames of this document cannot be read on.
    if (lost) EndDocument(p);
    return possible && !lost;
}

void TakeUpRestoredState(FilterProc *p) {
    if (CountsAsMarked(p)) return;
    const uint32_t resume = Tell(p);
    CheckRestoredState(p);
    Seek(p, resume);
    MarkCounts(p);
}

uint16_t ReturnToSavedPlace(FilterProc *p) {
    // The depth comes from the host's block: never beyond the ten entries.
    if (p->stackDepth > kFrameStackSize - 1) p->stackDepth = kFrameStackSize - 1;
    // A remembered place lies inside a section that was announced, or right
    // before the announcement of the next one, which clears the flag again.
    // Left set (an instance that was opened but never announced a section,
    // or one that is between a section break and its announcement), it
    // would keep the traversal from closing a nested container whose list
    // ends after the return, and the walk would take the next block up one
    // level too deep.
    p->enteredFrame = 0;
    bool rebuilt = true;
    if (static_cast<int32_t>(p->savedPos) > static_cast<int32_t>(p->framePos)) {
        Seek(p, p->framePos);
        if (p->frameKind == kNoFrame) {
            const uint16_t childIndex = p->childIndex;
            // No frame after the place: it was taken at the end, which the
            // next read reports again.
            if (NextFrame(p) == ReadResult::kNothing) EndDocument(p);
            p->childIndex = childIndex;
        } else {
            rebuilt = Rebuild(p);
        }
    }
    // The counts the readers take from the blocks, against the document.
    const bool possible = CheckRestoredState(p);
    const FrameLevel &innermost = p->frameStack[p->stackDepth];
    const FrameKind &kind = KindOf(innermost.kind);
    if (kind.resume != nullptr) kind.resume(p, innermost);
    uint16_t status = Seek(p, p->savedPos);
    // A parent that neither the visit list nor the file holds (the path
    // could not be rebuilt), or a count that the document does not back:
    // the host learns it from the result.
    return rebuilt && possible ? status : kSeekFailed;
}

}  // namespace fw3
