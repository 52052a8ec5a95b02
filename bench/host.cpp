#include "host.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "fw3host/output_callbacks.h"

namespace fw3::bench {
namespace {

// The routines reach the counts through user1: the index of the document
// being read in a small table (the user words are 32-bit, never pointers).
Counts *gCounts[1];
struct Ends {
    bool section = false, document = false;
} gEnds;

Counts &Of(uint32_t user1) { return *gCounts[user1]; }

// The counting routine of every output routine: which count a call adds to
// is chosen by its number; a break also notes the ends of sections and of
// the document.
uint64_t Counts::*CountOf(int number) {
    switch (number) {
        case kOutChar:
        case kOutCharEx: return &Counts::chars;
        case kOutCellEmpty:
        case kOutCellText:
        case kOutFieldEmpty:
        case kOutFieldText: return &Counts::cells;
        case kOutColumnInfo:
        case kOutFieldInfo: return &Counts::descriptions;
        default: return &Counts::other;
    }
}

struct Counter {
    template <int N, typename... Args>
    static int32_t Call(host::RoutineNumber<N>, uint32_t user1, uint32_t, Args...) {
        ++(Of(user1).*CountOf(N));
        return 0;
    }
    static int32_t Call(host::RoutineNumber<kOutBreak>, uint32_t user1, uint32_t, uint16_t kind, uint32_t) {
        if (kind == kBreakSection) gEnds.section = true;
        if (kind == kBreakDocument) gEnds.document = true;
        if (kind == kBreakRecord) ++Of(user1).records;
        return 0;
    }
    // The filter's widest range stays: every column.
    static int32_t Call(host::RoutineNumber<kOutQuery>, uint32_t, uint32_t, uint16_t, uint32_t *) { return 0; }
};

void Install(const kit::FilterApi &api, FilterProc *proc) {
    host::InstallOutputCallbacks<Counter>(
        [&](int number, VwRoutine routine) { api.SetSoRtn(static_cast<int16_t>(number), routine, proc); });
}

kit::FilterApi LoadShared() {
#ifdef FW3_BENCH_SHARED_LIBRARY
    if (void *lib = dlopen(FW3_BENCH_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (void *sym = dlsym(lib, "VwGetRtns")) return kit::FilterApi::FromTable(reinterpret_cast<VwGetRtnsFn>(sym));
    }
    std::fprintf(stderr, "bench: cannot load %s (%s); using the linked filter\n", FW3_BENCH_SHARED_LIBRARY,
                 dlerror());
#endif
    return kit::LinkedFilter();
}

}  // namespace

OutCharFn HostOutChar() { return &host::OutputCallback<Counter, kOutChar, OutCharFn>::Call; }
void CountInto(Counts &counts) { gCounts[0] = &counts; }

const kit::FilterApi &Filter() {
    static const kit::FilterApi api = LoadShared();
    return api;
}

bool ReadDocument(const kit::FilterApi &api, HostFile *file, Counts &counts) {
    gCounts[0] = &counts;
    FilterProc *proc = api.AllocProc();
    if (proc == nullptr) return false;
    StreamBuffer *stream = nullptr;
    api.LocalUp(file, &stream, proc);
    if (stream == nullptr) {
        api.FreeProc(proc);
        return false;
    }
    Install(api, proc);
    api.SetUser(0, 0, proc);
    VwFileInfo info{};
    bool ended = false;
    if (api.StreamOpen(stream, 0, 0, &info, proc) == 0) {
        gEnds = {};
        // A document of n bytes has fewer than n sections and needs fewer
        // than n reads per section.
        for (uint64_t sections = 0; !gEnds.document && sections < (uint64_t(1) << 32); ++sections) {
            api.StreamSection(stream, proc);
            gEnds.section = false;
            uint32_t idle = 0;
            while (!gEnds.section && !gEnds.document && idle < 1000000) {
                api.StreamRead(stream, proc);
                ++idle;
            }
            if (!gEnds.section && !gEnds.document) break;
        }
        ended = gEnds.document;
    }
    HostFile *back = nullptr;
    api.LocalDown(stream, &back);
    api.FreeProc(proc);
    return ended;
}

}  // namespace fw3::bench
