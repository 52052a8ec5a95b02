// The frame kinds: for each kind of block the walk may stand on, what
// entering it does, which reader reads it, how a restored place in it is
// checked and taken up, and what its section start announces. A kind the
// table has no row for is passed over by the walk and read by nothing.
//
// Also the walk through containers, which enters and reads their members
// by the members' own kinds.
#pragma once

#include <cstdint>

#include "document/reader.h"
#include "instance/filter_proc.h"

namespace fw3 {

// What entering a frame came to.
enum class Entry : uint8_t {
    kEntered,
    kPassedOver,  // the walk goes on at the block's end
    kTooDeep,     // a container's descent met a member the FrameStack has no room for
};

// Which names a section start announces.
enum class Naming : uint8_t {
    kNone,
    kUnlessZero,  // a name id of 0 names nothing
    kAlways,      // the name block is looked up whatever the id
};

struct FrameKind {
    // Entering, with the stream at offset 6 of the frame's block, which
    // stands at frameStack[level]; null: the walk passes the block over.
    Entry (*enter)(FilterProc *p);
    // Reading the frame at frameStack[level]; null: nothing to read.
    Reader read;
    // The innermost entry of a restored place against its block: false
    // when a count had to be replaced. Null: no place can lie in the kind.
    bool (*check)(FilterProc *p, FrameLevel &frame);
    // The working area a restored place in the frame needs; may be null.
    void (*resume)(FilterProc *p, const FrameLevel &frame);
    // The section start: the section type and what it describes; may be null.
    void (*announce)(FilterProc *p);
    Naming naming;
    // A container's list enters frames of the kind.
    bool listed;
    // The kind holds members: its entry on the FrameStack needs room for
    // one of them too, and only it lies above a place's innermost frame.
    bool holdsMembers;
    // Entered through a link list: the mark of that is cleared once the
    // frame has been read as a member.
    bool linked;
};

const FrameKind &KindOf(uint8_t kind);

// Whether a frame of `kind` may be pushed on the FrameStack as the next
// entry: it must fit, and a container must leave room for its members.
// At every depth: a frame that does not fit ends the containers around it
// and is read as a top-level frame. The walk takes it up from its block,
// so none is lost, and what follows it is read in file order, where a
// container's members are stored after it, in list order.
bool FitsOnStack(const FilterProc *p, uint8_t kind);
// The stream stands at offset 6 of a container block at frameStack[level].
// True when the descent met a child that does not fit on the FrameStack:
// the stream then stands at that child's block.
bool EnterContainer(FilterProc *p);
// The reader of container frames: the open member, then the next member.
ReadResult TraverseContainer(FilterProc *p);

}  // namespace fw3
