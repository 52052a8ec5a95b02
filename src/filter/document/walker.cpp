// The frame walker and the opening of a document.
//
// The walk reads block headers in file order from the current position, at
// depth `level`. Link-list blocks replace the list of linked text frames it
// may enter; word frames, listed linked text frames, table frames and
// container frames are entered; every other block is passed over. A
// container is entered by descending to its first listed child (and further
// while that child is a container), pushing each level on the FrameStack.
#include <cstdint>
#include <cstring>

#include "boundary/filter_proc.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "document/walker.h"
#include "stream/stream.h"
#include "table/table.h"
#include "text/text.h"

namespace fw3 {
namespace {

constexpr uint16_t kFileInfoTypeCode = 122;
constexpr uint16_t kFileInfoVersion = 1;
constexpr char kFormatName[15] = "Framework III ";
static_assert(sizeof(kFormatName) == sizeof(VwFileInfo::name));

// Removes `id` from the current link list; true when it was there.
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

}  // namespace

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

bool FitsOnStack(const FilterProc *p, uint8_t kind) {
    const int room = IsContainerKind(kind) ? 2 : 1;
    return p->stackDepth + room < kFrameStackSize;
}

bool EnterFirstChild(FilterProc *p, uint32_t lookupStart) {
    // A container that lists no child has no id to take: the word at the
    // list's place belongs to whatever the block holds there, not to a child.
    if (LevelEntry(p).childCount == 0) {
        Seek(p, lookupStart);
        return false;
    }
    Seek(p, p->childListPos);
    uint16_t childId = GetWord(p);
    p->childListPos += 2;
    p->childIndex += 1;

    uint32_t child = FindBlockById(p, lookupStart, childId);
    if (child == kNotFound) {
        // The child is not in the file: the descent ends here, as if it had
        // been passed over, and the walk goes on from the container's end.
        Seek(p, lookupStart);
        return false;
    }
    Seek(p, child);
    BlockHeader h = ReadBlockHeader(p);
    uint16_t count = GetWord(p);
    uint32_t end = BlockEnd(child, h.length);
    if (!IsContentKind(h.kind)) {
        Seek(p, end);
        return false;
    }
    if (!FitsOnStack(p, h.kind)) {
        Seek(p, child);
        return true;
    }

    Seek(p, child + kOffCount);
    p->level += 1;
    p->childIndex = 0;
    p->frameId = childId;
    p->framePos = child;
    p->extraCount = 0;
    RecordVisit(p, child, childId);
    p->stackDepth += 1;
    p->frameStack[p->stackDepth] = FrameLevel{h.kind, child, end, count};

    bool deeper = false;
    if (h.kind == kKindWordFrame) {
        ReadFrameFormat(p, kKindWordFrame);
    } else if (IsContainerKind(h.kind)) {
        deeper = EnterContainer(p);
    } else {
        EnterTableFrame(p);
        p->rowPos = p->framePos;
    }
    p->level -= 1;
    return deeper;
}

bool EnterContainer(FilterProc *p) {
    FrameLevel &container = LevelEntry(p);
    container.childCount = GetWord(p);
    p->childListPos = container.start + kOffChildList;
    RecordVisit(p, p->framePos, p->frameId);
    return EnterFirstChild(p, container.end);
}

uint16_t NextFrame(FilterProc *p) {
    p->charAttrs = 0;
    p->childIndex = 0;
    for (;;) {
        FrameLevel &at = LevelEntry(p);
        const uint32_t position = Tell(p);
        at.start = position;
        p->framePos = position;
        uint16_t length = GetWord(p);
        at.end = BlockEnd(position, length);
        p->frameId = GetWord(p);
        if (GetByte(p) == kEndOfData) return kReadNothing;
        p->frameKind = static_cast<uint8_t>(GetByte(p));
        p->extraCount = 0;

        bool entered = true;
        switch (p->frameKind) {
            case kKindWordFrame: ReadFrameFormat(p, kKindWordFrame); break;
            case kKindLinkedText:
                entered = TakeLinkedId(p, p->frameId);
                if (entered) {
                    p->linkedHit = 1;
                    ReadFrameFormat(p, kKindLinkedText);
                }
                break;
            case kKindContainer:
            case kKindContainerAlt:
                if (EnterContainer(p)) {
                    // A child deeper than the stack holds: the containers
                    // around it end, and the search takes it up from its
                    // block as a top-level frame.
                    p->stackDepth = 0;
                    p->level = 0;
                    p->childIndex = 0;
                    continue;
                }
                break;
            case kKindTableFrame:
                EnterTableFrame(p);
                p->rowPos = p->framePos;
                break;
            case kKindLinkList:
                ReadLinkList(p);
                entered = false;
                break;
            default: entered = false; break;
        }
        if (entered) {
            RecordVisit(p, p->framePos, p->frameId);
            LevelEntry(p).kind = p->frameKind;
            return 0;
        }
        // A block end that does not lie beyond its start can only come from
        // a position at the very top of the 32-bit range: nothing follows.
        if (at.end <= position) return kReadNothing;
        Seek(p, at.end);
    }
}

int32_t OpenDocument(FilterProc *p, VwFileInfo *info) {
    info->typeCode = kFileInfoTypeCode;
    info->version = kFileInfoVersion;
    std::memcpy(info->name, kFormatName, sizeof kFormatName);

    p->pendingFlag = 0;
    p->charAttrs = 0;
    p->visitCount = 0;
    p->rowBase = 0;
    p->stackDepth = 0;
    p->linkedCount = 0;
    p->level = 0;
    p->linkedHit = 0;
    p->enteredFrame = 1;
    p->inRead = 0;

    // The first word of the file names the first block, in 16-byte units.
    const uint32_t first = kUnit * GetWord(p);
    p->frameKind = kNoFrame;
    Seek(p, first);
    p->framePos = first;
    p->rowPos = first;
    const bool found = NextFrame(p) != kReadNothing;
    if (!found) EndDocument(p);
    return found ? 0 : VW_STREAM_OPEN_NO_FRAME;
}

}  // namespace fw3
