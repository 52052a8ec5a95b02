#include "host.h"

#include <dlfcn.h>

#include <cstdio>

namespace fw3::bench {
namespace {

// The routines reach the counts through user1: the index of the document
// being read in a small table (the user words are 32-bit, never pointers).
Counts *gCounts[1];
struct Ends {
    bool section = false, document = false;
} gEnds;

Counts &Of(uint32_t user1) { return *gCounts[user1]; }

extern "C" {
int32_t FW3_CALL Char(uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).chars;
    return 0;
}
int32_t FW3_CALL CharEx(uint16_t, uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).chars;
    return 0;
}
int32_t FW3_CALL TwoWords(uint16_t, uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL OneWord(uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL NoArgs(uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL Indents(int32_t, int32_t, int32_t, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL Margins(int32_t, int32_t, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL Record(const void *, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
int32_t FW3_CALL Break(uint16_t kind, uint32_t, uint32_t u1, uint32_t) {
    if (kind == kBreakSection) gEnds.section = true;
    if (kind == kBreakDocument) gEnds.document = true;
    if (kind == kBreakRecord) ++Of(u1).records;
    return 0;
}
int32_t FW3_CALL CellEmpty(const CellEmptyRecord *, uint32_t u1, uint32_t) {
    ++Of(u1).cells;
    return 0;
}
int32_t FW3_CALL CellText(const CellTextRecord *, uint16_t, const char *, uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).cells;
    return 0;
}
int32_t FW3_CALL FieldEmpty(uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).cells;
    return 0;
}
int32_t FW3_CALL FieldText(const char *, uint16_t, uint16_t, uint32_t u1, uint32_t) {
    ++Of(u1).cells;
    return 0;
}
int32_t FW3_CALL Description(const void *, uint32_t u1, uint32_t) {
    ++Of(u1).descriptions;
    return 0;
}
int32_t FW3_CALL Name(const char *, uint32_t u1, uint32_t) {
    ++Of(u1).other;
    return 0;
}
}  // extern "C"

template <typename Fn>
VwRoutine R(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

void Install(const kit::FilterApi &api, FilterProc *proc) {
    api.SetSoRtn(kOutChar, R<OutCharFn>(&Char), proc);
    api.SetSoRtn(kOutCharEx, R<OutCharExFn>(&CharEx), proc);
    api.SetSoRtn(kOutSpecial, R<OutSpecialFn>(&TwoWords), proc);
    api.SetSoRtn(kOutCharAttr, R<OutCharAttrFn>(&TwoWords), proc);
    api.SetSoRtn(kOutParaAlign, R<OutParaAlignFn>(&OneWord), proc);
    api.SetSoRtn(kOutParaIndents, R<OutParaIndentsFn>(&Indents), proc);
    api.SetSoRtn(kOutTabsBegin, R<OutTabsBeginFn>(&NoArgs), proc);
    api.SetSoRtn(kOutTabsEnd, R<OutTabsEndFn>(&NoArgs), proc);
    api.SetSoRtn(kOutTabStop, R<OutTabStopFn>(reinterpret_cast<OutTabStopFn>(&Record)), proc);
    api.SetSoRtn(kOutMargins, R<OutMarginsFn>(&Margins), proc);
    api.SetSoRtn(kOutBreak, R<OutBreakFn>(&Break), proc);
    api.SetSoRtn(kOutCellEmpty, R<OutCellEmptyFn>(&CellEmpty), proc);
    api.SetSoRtn(kOutCellText, R<OutCellTextFn>(&CellText), proc);
    api.SetSoRtn(kOutFieldEmpty, R<OutFieldEmptyFn>(&FieldEmpty), proc);
    api.SetSoRtn(kOutFieldText, R<OutFieldTextFn>(&FieldText), proc);
    api.SetSoRtn(kOutColumnInfo, R<OutColumnInfoFn>(reinterpret_cast<OutColumnInfoFn>(&Description)), proc);
    api.SetSoRtn(kOutFieldInfo, R<OutFieldInfoFn>(reinterpret_cast<OutFieldInfoFn>(&Description)), proc);
    api.SetSoRtn(kOutSectionType, R<OutSectionTypeFn>(&OneWord), proc);
    api.SetSoRtn(kOutSectionName, R<OutSectionNameFn>(&Name), proc);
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

OutCharFn HostOutChar() { return &Char; }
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
