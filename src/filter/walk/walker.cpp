// The frame walker, the opening of a document and the read dispatch.
//
// The walk reads block headers in file order from the current position, at
// depth `level`, and acts on each by its kind (walk/kinds.h): link-list
// blocks replace the list of linked text frames it may enter; word frames,
// listed linked text frames, table frames and container frames are entered;
// every other block is passed over. A container is entered by descending to
// its first listed child (and further while that child is a container),
// pushing each level on the FrameStack.
#include "walk/walker.h"

#include <cstdint>
#include <cstring>

#include "document/blocks.h"
#include "document/path.h"
#include "document/reader.h"
#include "instance/filter_proc.h"
#include "instance/output.h"
#include "instance/reads.h"
#include "walk/kinds.h"

namespace fw3 {
namespace {

constexpr uint16_t kFileInfoTypeCode = 122;
constexpr uint16_t kFileInfoVersion = 1;
constexpr char kFormatName[15] = "Framework III ";
static_assert(sizeof(kFormatName) == sizeof(VwFileInfo::name));

}  // namespace

ReadResult NextFrame(FilterProc *p) {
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
        if (GetByte(p) == kEndOfData) return ReadResult::kNothing;
        p->frameKind = static_cast<uint8_t>(GetByte(p));
        p->extraCount = 0;

        const FrameKind &kind = KindOf(p->frameKind);
        const Entry entry = kind.enter != nullptr ? kind.enter(p) : Entry::kPassedOver;
        if (entry == Entry::kTooDeep) {
            // A child deeper than the stack holds: the containers around
            // it end, and the search takes it up from its block as a
            // top-level frame.
            p->stackDepth = 0;
            p->level = 0;
            p->childIndex = 0;
            continue;
        }
        const bool entered = entry == Entry::kEntered;
        if (entered) {
            RecordVisit(p, p->framePos, p->frameId);
            LevelEntry(p).kind = p->frameKind;
            return ReadResult::kFinished;
        }
        // A block end that does not lie beyond its start can only come from
        // a position at the very top of the 32-bit range: nothing follows.
        if (at.end <= position) return ReadResult::kNothing;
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
    const bool found = NextFrame(p) != ReadResult::kNothing;
    if (!found) EndDocument(p);
    return found ? 0 : VW_STREAM_OPEN_NO_FRAME;
}

void ReadSection(FilterProc *p) {
    p->inRead = 1;
    p->level = 0;
    Reader reader = KindOf(p->frameStack[0].kind).read;
    if (reader == nullptr) {
        // Nothing to read: after the end of the document, or restored state
        // that names no frame. A host reads until it is told of the end, so
        // it is told again.
        EndDocument(p);
        OutBreak(p, kBreakDocument, 0);
    } else if (reader(p) == ReadResult::kFinished) {
        p->rowBase = 0;
        p->level = ClampedIndex(p->stackDepth);
        const bool found = NextFrame(p) == ReadResult::kFinished;
        if (!found) EndDocument(p);
        OutBreak(p, found ? kBreakSection : kBreakDocument, 0);
    }
    p->inRead = 0;
}

}  // namespace fw3
