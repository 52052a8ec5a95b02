// The output-routine slots' stand-ins: a do-nothing routine of each
// routine's own type.
#include <cstdint>

#include "instance/filter_proc.h"
#include "instance/output.h"
#include "stream/stream.h"

namespace fw3 {
namespace {

// One do-nothing routine per output-routine type: a slot is always called
// through the type of its number, so every stand-in has exactly that type.
template <typename Fn>
struct NoRoutine;
template <typename... Params>
struct NoRoutine<int32_t (*)(Params...)> {
    static int32_t FW3_CALL Call(Params...) { return 0; }
};
// Numbers the filter never calls are only stored.
void FW3_CALL NoUncalled() {}

template <typename Fn>
VwRoutine AsRoutine(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

}  // namespace

VwRoutine DefaultRoutine(int number) {
    switch (number) {
#define FW3_DEFAULT_ROUTINE(number, name, type, params) \
    case number: return AsRoutine(&NoRoutine<type>::Call);
        VW_OUTPUT_ROUTINES(FW3_DEFAULT_ROUTINE)
#undef FW3_DEFAULT_ROUTINE
        default: return AsRoutine(&NoUncalled);
    }
}

#if defined(FW3_COUNT_WORK)
void CountOutputCall(FilterProc *p) { CountCall(p->stream); }
#endif

}  // namespace fw3
