// The host's output routines: C callbacks that find their session's
// translator through the user words and hand it each call.
//
// The user words passed to VwSetUser are a slot number and a generation in
// a table of running sessions, never a pointer: the words are 32-bit.
#pragma once

#include <cstdint>

#include "fw3filter/fw3filter.h"
#include "fw3host/routines.h"

namespace fw3::host {

class Translator;

// A translator's place in the table of running sessions, held while its
// document is read: user1 is the slot, user2 the generation it was given.
class SlotHold {
public:
    // Throws Error(kLoad) when every slot is taken.
    explicit SlotHold(Translator *translator);
    ~SlotHold();
    SlotHold(const SlotHold &) = delete;
    SlotHold &operator=(const SlotHold &) = delete;
    uint32_t user1() const { return slot_; }
    uint32_t user2() const { return generation_; }

private:
    uint32_t slot_;
    uint32_t generation_;
};

// Installs the host's routine for every output routine of the list.
void InstallCallbacks(const FilterRoutines &routines, FilterProc *proc);

}  // namespace fw3::host
