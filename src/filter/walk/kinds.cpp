// walk/: the walk through the frames of a document by their kinds:
// entering and reading them, returning to a place, the section start.
//
// The table of frame kinds, and the walk through containers: entering one
// descends to its first listed child, reading one reads its open member and
// then takes up the next, each by the member's own kind.
#include "walk/kinds.h"

#include <array>
#include <cstdint>

#include "document/blocks.h"
#include "document/path.h"
#include "document/reader.h"
#include "instance/filter_proc.h"
#include "instance/reads.h"
#include "table/table.h"
#include "text/text.h"

namespace fw3 {
namespace {

Entry EnterWordFrame(FilterProc *p) {
    ReadFrameFormat(p, kKindWordFrame);
    return Entry::kEntered;
}

// A linked text frame is entered only when the current link list names it.
Entry EnterLinkedText(FilterProc *p) {
    if (!TakeLinkedId(p, p->frameId)) return Entry::kPassedOver;
    p->linkedHit = 1;
    ReadFrameFormat(p, kKindLinkedText);
    return Entry::kEntered;
}

Entry EnterContainerFrame(FilterProc *p) { return EnterContainer(p) ? Entry::kTooDeep : Entry::kEntered; }

Entry EnterTable(FilterProc *p) {
    EnterTableFrame(p);
    p->rowPos = p->framePos;
    return Entry::kEntered;
}

// A link list replaces the list of linked text frames the walk may enter.
Entry TakeLinkList(FilterProc *p) {
    ReadLinkList(p);
    return Entry::kPassedOver;
}

// Only the child count of a container is checked, with every entry's.
bool NothingToCheck(FilterProc *, FrameLevel &) { return true; }

// The member list goes on after the members taken.
void ResumeInContainer(FilterProc *p, const FrameLevel &frame) {
    p->childListPos = frame.start + kOffChildList + 2u * p->childIndex;
}

struct KindRow {
    uint8_t kind;
    FrameKind row;
};

// One row a kind. A linked text frame is read with the text decoder however
// it was entered (after a restore, its entry through the link list may lie
// in another instance); only the walk at the top level enters one.
constexpr KindRow kKindRows[] = {
    // clang-format off
    //                enter                 read                check             resume              announce           naming               listed holds  linked
    {kKindWordFrame,    {&EnterWordFrame,      &DecodeText,        &CheckTextBounds, nullptr,            &StartTextSection, Naming::kUnlessZero, true,  false, false}},
    {kKindLinkedText,   {&EnterLinkedText,     &DecodeText,        &CheckTextBounds, nullptr,            &StartTextSection, Naming::kNone,       false, false, true}},
    {kKindContainer,    {&EnterContainerFrame, &TraverseContainer, &NothingToCheck,  &ResumeInContainer, nullptr,           Naming::kNone,       true,  true,  false}},
    {kKindContainerAlt, {&EnterContainerFrame, &TraverseContainer, &NothingToCheck,  &ResumeInContainer, nullptr,           Naming::kNone,       true,  true,  false}},
    {kKindTableFrame,   {&EnterTable,          &ReadTable,         &CheckTableState, &ResumeInTable,     &AnnounceTable,    Naming::kAlways,     true,  false, false}},
    {kKindLinkList,     {&TakeLinkList,        nullptr,            nullptr,          nullptr,            nullptr,           Naming::kNone,       false, false, false}},
    // clang-format on
};

constexpr std::array<FrameKind, 256> kFrameKinds = [] {
    std::array<FrameKind, 256> kinds{};
    for (const KindRow &r : kKindRows) kinds[r.kind] = r.row;
    return kinds;
}();

// Takes the next id of the container's child list and enters that child,
// looking it up from `lookupStart`; true as for EnterContainer.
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
    const FrameKind &kind = KindOf(h.kind);
    if (!kind.listed) {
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

    const bool deeper = kind.enter(p) == Entry::kTooDeep;
    p->level -= 1;
    return deeper;
}

}  // namespace

const FrameKind &KindOf(uint8_t kind) { return kFrameKinds[kind]; }

bool FitsOnStack(const FilterProc *p, uint8_t kind) {
    const int room = KindOf(kind).holdsMembers ? 2 : 1;
    return p->stackDepth + room < kFrameStackSize;
}

bool EnterContainer(FilterProc *p) {
    FrameLevel &container = LevelEntry(p);
    container.childCount = GetWord(p);
    p->childListPos = container.start + kOffChildList;
    RecordVisit(p, p->framePos, p->frameId);
    return EnterFirstChild(p, container.end);
}

namespace {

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
ReadResult ReadOpenMember(FilterProc *p, uint8_t L) {
    const uint8_t memberKind = p->frameStack[ClampedIndex(L + 1)].kind;
    p->level = static_cast<uint8_t>(L + 1);
    Reader reader = KindOf(memberKind).read;
    // A member of a kind with no reader (only restored state can hold one)
    // ends at once, with the stream at its block's end as a reader that
    // finished leaves it: the next member's lookup starts there.
    ReadResult result = ReadResult::kFinished;
    if (reader != nullptr)
        result = reader(p);
    else
        Seek(p, p->frameStack[ClampedIndex(L + 1)].end);
    if (KindOf(memberKind).linked) p->linkedHit = 0;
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
ReadResult FindNextMember(FilterProc *p, uint8_t L) {
    p->charAttrs = 0;
    uint32_t scan = Tell(p);
    for (;;) {
        const FrameLevel &container = p->frameStack[L];
        if (p->childIndex >= container.childCount) {
            Seek(p, scan);
            if (L == 0) p->frameKind = kNoFrame;
            return ReadResult::kFinished;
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
        if (!KindOf(h.kind).listed) {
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
            return ReadResult::kFinished;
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
        return ReadResult::kFinished;
    }
}

}  // namespace

ReadResult TraverseContainer(FilterProc *p) {
    const uint8_t L = ClampedIndex(p->level);
    if (p->stackDepth > L) {
        const ReadResult result = ReadOpenMember(p, L);
        if (result != ReadResult::kFinished) return result;
        // A member met below was deeper than the stack holds, and the
        // containers around it, this one too, have ended.
        if (p->stackDepth <= L) return ReadResult::kFinished;
        // A nested container has just entered its next member, whose section
        // is still to be announced: the container at L + 1 goes on.
        if (p->enteredFrame != 0) return ReadResult::kFinished;
        CloseMember(p, L);
    }
    return FindNextMember(p, L);
}


}  // namespace fw3
