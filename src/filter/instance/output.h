// Typed calls of the host's output routines. Each slot holds a routine of
// exactly the type its number fixes (the host's, or one of the filter's own
// do-nothing routines of that type), so each call converts the stored
// address back to that type and calls it with the user words appended:
//
//   OutBreak(p, kBreakParagraph, 0)
//
// One call per routine of the list in fw3filter/output_routines.h; a call
// gives every parameter of the routine but the user words, reserved ones
// as 0.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

// Slots are stored in the order 1..13, 15, 16, 14, 17..65.
constexpr int SlotOf(int number) {
    return number == 14 ? 15 : (number == 15 || number == 16) ? number - 2 : number - 1;
}
static_assert(SlotOf(1) == 0 && SlotOf(13) == 12 && SlotOf(15) == 13 && SlotOf(16) == 14 && SlotOf(14) == 15 &&
              SlotOf(17) == 16 && SlotOf(65) == 64);

template <typename Fn>
inline Fn RoutineAt(const FilterProc *p, int number) {
    return reinterpret_cast<Fn>(p->routines[SlotOf(number)]);
}

// Every call counts against the call bound of the counting builds
// (stream/stream.h); the library hosts load counts nothing.
#if defined(FW3_COUNT_WORK)
void CountOutputCall(FilterProc *p);
#else
inline void CountOutputCall(FilterProc *) {}
#endif

#define FW3_TYPED_CALL(number, name, type, params)                               \
    template <typename... Args>                                                  \
    inline int32_t name(FilterProc *p, Args... args) {                           \
        CountOutputCall(p);                                                      \
        return RoutineAt<type>(p, number)(args..., p->user1, p->user2);          \
    }
VW_OUTPUT_ROUTINES(FW3_TYPED_CALL)
#undef FW3_TYPED_CALL

// The do-nothing routine of the given number's type, as stored in a slot.
VwRoutine DefaultRoutine(int number);

}  // namespace fw3
