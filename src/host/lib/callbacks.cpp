#include "callbacks.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "fw3host/errors.h"
#include "fw3host/output_callbacks.h"
#include "fw3host/trace.h"

#include "translator.h"

namespace fw3::host {
namespace {

// ---- The table of running sessions: user1 is a slot, user2 its generation.
constexpr uint32_t kSlots = 4096;
std::array<std::atomic<Translator *>, kSlots> gSlots{};
std::atomic<uint32_t> gGeneration{0};

Translator *Lookup(uint32_t user1, uint32_t user2) {
    if (user1 >= kSlots) return nullptr;
    Translator *t = gSlots[user1].load(std::memory_order_acquire);
    return t != nullptr && t->Generation() == user2 ? t : nullptr;
}

// What a routine answers when its call is refused or its work failed: a
// non-zero answer to a break ends text and spreadsheet reads.
constexpr int32_t StopAnswer(int number) { return number == kOutBreak ? 1 : 0; }

// Before anything else: a query's answer is an empty range until the
// translator answers it.
template <int N, typename... Args>
void Prepare(RoutineNumber<N>, Args...) {}
void Prepare(RoutineNumber<kOutQuery>, uint16_t, uint32_t *answer) {
    if (answer != nullptr) *answer = 0xFFFF0000u;
}

template <int N, typename... Args>
void Observe(Translator *t, int32_t answer, Args... args) {
    CallObserver *observer = t->ObserverOfCall();
    if (observer == nullptr) return;
    // The line is made where the observer keeps its lines (with its end),
    // or in the translator's own.
    TraceBuffer *lines = observer->Lines();
    const bool lineEnd = lines != nullptr;
    if (lines == nullptr) lines = &t->ScratchLine();
    const size_t at = lines->size();
    AppendTraceCall<N>(*lines, lineEnd, answer, args...);
    observer->OnCall(N, std::string_view(lines->data() + at, lines->size() - at - (lineEnd ? 1 : 0)));
}

// Every output routine: the translator's member of the same name does the
// work. The observer sees the call before the work, or after it for a call
// whose trace shows the answer. Exceptions never cross into the filter.
struct Callbacks {
    template <int N, typename... Args>
    static int32_t Call(RoutineNumber<N> number, uint32_t user1, uint32_t user2, Args... args) {
        Prepare(number, args...);
        return Handle(number, Lookup(user1, user2), args...);
    }

    template <int N, typename... Args>
    static int32_t Handle(RoutineNumber<N> number, Translator *t, Args... args) {
        if (t == nullptr) return 0;
        if (!t->Enter(N != kOutBreak)) return StopAnswer(N);
        try {
            if constexpr (!TraceShowsAnswer(N)) Observe<N>(t, 0, args...);
            const int32_t answer = CallNamed(*t, number, args...);
            if constexpr (TraceShowsAnswer(N)) Observe<N>(t, answer, args...);
            return answer;
        } catch (...) {
            t->Fail();
            return StopAnswer(N);
        }
    }
};

extern "C" {

// A character that cannot take the short way; out of line, so that the
// short way needs no stack frame.
[[gnu::noinline]] static int32_t OutCharSlowly(Translator *t, uint16_t ch) {
    return Callbacks::Handle(RoutineNumber<kOutChar>{}, t, ch);
}

// The short way of a character of plain text: one test, one store.
static int32_t FW3_CALL HostOutChar(uint16_t ch, uint32_t user1, uint32_t user2) {
    Translator *t = Lookup(user1, user2);
    if (t != nullptr && t->TakeShortWay(ch)) [[likely]]
        return 0;
    return OutCharSlowly(t, ch);
}

}  // extern "C"

}  // namespace

SlotHold::SlotHold(Translator *translator) {
    uint32_t g;
    do {
        g = gGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (g == 0);
    translator->SetGeneration(g);
    generation_ = g;
    for (uint32_t i = 0; i < kSlots; ++i) {
        Translator *expected = nullptr;
        if (gSlots[i].compare_exchange_strong(expected, translator, std::memory_order_acq_rel)) {
            slot_ = i;
            return;
        }
    }
    throw Error(Error::Kind::kLoad, "too many documents open at once");
}

SlotHold::~SlotHold() { gSlots[slot_].store(nullptr, std::memory_order_release); }

void InstallCallbacks(const FilterRoutines &r, FilterProc *proc) {
    InstallOutputCallbacks<Callbacks>([&](int number, VwRoutine routine) {
        // Characters take the short way where they can.
        if (number == kOutChar) routine = reinterpret_cast<VwRoutine>(static_cast<OutCharFn>(&HostOutChar));
        r.SetSoRtn(static_cast<int16_t>(number), routine, proc);
    });
}

}  // namespace fw3::host
