// The read dispatch and the container traversal.
//
// Every reader works on the frame at frameStack[level] and returns one of
// the reader results of document/reader.h.
#include <array>
#include <cstdint>

#include "boundary/filter_proc.h"
#include "boundary/output.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "document/walker.h"
#include "stream/stream.h"
#include "table/table.h"
#include "text/text.h"

namespace fw3 {
namespace {

uint16_t ReadTable(FilterProc *p) { return p->isDatabase != 0 ? ReadDatabase(p) : ReadSpreadsheet(p); }

// The reader of each frame kind; null where a kind has no reader. A linked
// text frame is read with the text decoder however it was entered (after a
// restore, its entry through the link list may lie in another instance).
constexpr std::array<Reader, 256> kReaders = [] {
    std::array<Reader, 256> readers{};
    readers[kKindWordFrame] = &DecodeText;
    readers[kKindLinkedText] = &DecodeText;
    readers[kKindContainer] = &TraverseContainer;
    readers[kKindContainerAlt] = &TraverseContainer;
    readers[kKindTableFrame] = &ReadTable;
    return readers;
}();

// Reads the kind, length and count of the block at `position`.
struct MemberHeader {
    uint8_t kind;
    uint32_t end;
    uint16_t count;
};

MemberHeader ReadMemberHeader(FilterProc *p, uint32_t position) {
    Seek(p, position);
    BlockHeader h = ReadBlockHeader(p);
    uint16_t count = GetWord(p);
    return MemberHeader{h.kind, BlockEnd(position, h.length), count};
}

// Phase 1 of the traversal: the open member at L + 1, read by the reader of
// its kind.
uint16_t ReadOpenMember(FilterProc *p, uint8_t L) {
    const uint8_t memberKind = p->frameStack[ClampedIndex(L + 1)].kind;
    p->level = static_cast<uint8_t>(L + 1);
    Reader reader = kReaders[memberKind];
    // A member of a kind with no reader (only restored state can hold one)
    // ends at once, with the stream at its block's end as a reader that
    // finished leaves it: the next member's lookup starts there.
    uint16_t result = kReadFinished;
    if (reader != nullptr)
        result = reader(p);
    else
        Seek(p, p->frameStack[ClampedIndex(L + 1)].end);
    if (memberKind == kKindLinkedText) p->linkedHit = 0;
    p->level = L;
    return result;
}

// The member that has finished is closed, and the container's list placed
// after its id.
void CloseMember(FilterProc *p, uint8_t L) {
    const uint32_t resume = Tell(p);
    Seek(p, DepthEntry(p).start + kOffId);
    const uint16_t memberId = GetWord(p);
    p->stackDepth -= 1;
    p->framePos = DepthEntry(p).start;
    const FrameLevel &container = p->frameStack[L];
    const uint32_t list = container.start + kOffChildList;
    Seek(p, list);
    // At most childCount ids are read; an id that is not there ends the
    // container's list.
    uint16_t taken = 0;
    bool found = false;
    uint16_t id = 0;
    while (taken < container.childCount && ReadListId(p, &id)) {
        ++taken;
        if (id == memberId) {
            found = true;
            break;
        }
    }
    if (!found) taken = container.childCount;
    p->childIndex = taken;
    p->childListPos = list + 2u * taken;
    Seek(p, resume);
}

// Phase 2: the next member that carries content is pushed on the FrameStack
// and left for the next-frame search to take up from its block start (the
// host announces it after the section break); at the list's end the
// container has finished.
uint16_t FindNextMember(FilterProc *p, uint8_t L) {
    p->charAttrs = 0;
    uint32_t scan = Tell(p);
    for (;;) {
        const FrameLevel &container = p->frameStack[L];
        if (p->childIndex >= container.childCount) {
            Seek(p, scan);
            if (L == 0) p->frameKind = kNoFrame;
            return kReadFinished;
        }
        Seek(p, p->childListPos);
        uint16_t memberId = 0;
        if (!ReadListId(p, &memberId)) {
            // The list runs past the end of the file: it ends there.
            p->childIndex = container.childCount;
            continue;
        }
        p->childListPos += 2;
        p->childIndex += 1;

        const uint32_t member = FindBlockById(p, scan, memberId);
        if (member == kNotFound) continue;  // not in the file: passed over
        scan = member;
        const MemberHeader h = ReadMemberHeader(p, member);
        // Blocks that carry no content are passed over.
        if (!IsContentKind(h.kind)) {
            Seek(p, h.end);
            continue;
        }
        if (!FitsOnStack(p, h.kind)) {
            // Deeper than the stack holds: every container around the
            // member ends here, and the walk takes the member up from its
            // block as a top-level frame.
            p->stackDepth = 0;
            p->frameKind = kNoFrame;
            Seek(p, member);
            return kReadFinished;
        }
        p->childIndex = 0;
        p->frameId = memberId;
        p->framePos = member;
        p->enteredFrame = 1;
        p->extraCount = 0;
        RecordVisit(p, member, memberId);
        p->stackDepth += 1;
        p->frameStack[p->stackDepth] = FrameLevel{h.kind, member, h.end, h.count};
        // This holds also when no member was open on entry (the descent
        // passed over the first listed child): the member is announced like
        // every other.
        Seek(p, member);
        return kReadFinished;
    }
}

}  // namespace

uint16_t TraverseContainer(FilterProc *p) {
    const uint8_t L = ClampedIndex(p->level);
    if (p->stackDepth > L) {
        const uint16_t result = ReadOpenMember(p, L);
        if (result != kReadFinished) return result;
        // A member met below was deeper than the stack holds, and the
        // containers around it, this one too, have ended.
        if (p->stackDepth <= L) return kReadFinished;
        // A nested container has just entered its next member, whose section
        // is still to be announced: the container at L + 1 goes on.
        if (p->enteredFrame != 0) return kReadFinished;
        CloseMember(p, L);
    }
    return FindNextMember(p, L);
}

void ReadSection(FilterProc *p) {
    p->inRead = 1;
    p->level = 0;
    Reader reader = kReaders[p->frameStack[0].kind];
    if (reader == nullptr) {
        // Nothing to read: after the end of the document, or restored state
        // that names no frame. A host reads until it is told of the end, so
        // it is told again.
        EndDocument(p);
        OutBreak(p, kBreakDocument, 0);
    } else if (reader(p) == kReadFinished) {
        p->rowBase = 0;
        p->level = ClampedIndex(p->stackDepth);
        const bool found = NextFrame(p) == kReadFinished;
        if (!found) EndDocument(p);
        OutBreak(p, found ? kBreakSection : kBreakDocument, 0);
    }
    p->inRead = 0;
}

}  // namespace fw3
