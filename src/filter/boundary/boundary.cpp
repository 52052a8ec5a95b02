// The filter's boundary: routine table, instance lifetime, output-routine
// slots, information queries and the save-block copies.
#include <cstdint>
#include <cstring>

#include "boundary/filter_proc.h"
#include "boundary/output.h"
#include "platform/memory.h"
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

// The fixed answers of the information queries.
constexpr char kBuildDate[12] = "Jan 30 1996";
constexpr char kBuildTime[9] = "08:57:33";
constexpr uint16_t kFormatIds[] = {VW_FORMAT_ID};
static_assert(sizeof(kBuildDate) == 12 && sizeof(kBuildTime) == 9);

void Put16(void *answer, uint16_t value) { std::memcpy(answer, &value, sizeof value); }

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

}  // namespace fw3

using namespace fw3;

extern "C" {

FW3_API void FW3_CALL VwGetRtns(VwRoutine *table, uint16_t entries) {
    VwRoutine routines[] = {
        AsRoutine(&VwStreamOpen),    AsRoutine(&VwStreamSection),  AsRoutine(&VwStreamRead),
        AsRoutine(&VwStreamTell),    AsRoutine(&VwStreamSeek),     AsRoutine(&VwGetInfo),
        AsRoutine(&VwGetData),       AsRoutine(&VwSetData),        AsRoutine(&VwLocalUp),
        AsRoutine(&VwLocalDown),     AsRoutine(&VwAllocProc),      AsRoutine(&VwFreeProc),
        AsRoutine(&VwSetUser),       AsRoutine(&VwSetSoRtn),       AsRoutine(&VwStreamClose),
        AsRoutine(&VwGetSectionData), AsRoutine(&VwSetSectionData), AsRoutine(&VwStreamReadRecord),
    };
    static_assert(sizeof routines / sizeof routines[0] == kVwStreamReadRecord);
    for (int i = 0; i < kVwStreamReadRecord; ++i) table[i] = routines[i];
    if (entries >= kVwDoSpecial) table[kVwDoSpecial - 1] = AsRoutine(&VwDoSpecial);
}

FW3_API FilterProc *FW3_CALL VwAllocProc(void) {
    return static_cast<FilterProc *>(LocalBlockAlloc(sizeof(FilterProc)));
}

FW3_API void FW3_CALL VwFreeProc(FilterProc *proc) { LocalBlockFree(proc); }

FW3_API void FW3_CALL VwLocalUp(HostFile *file, StreamBuffer **stream, FilterProc *proc) {
    *stream = BufferCreate(file);
    for (int n = 1; n <= kRoutineSlotCount; ++n) proc->routines[SlotOf(n)] = DefaultRoutine(n);
}

FW3_API void FW3_CALL VwLocalDown(StreamBuffer *stream, HostFile **file) { *file = BufferFree(stream); }

FW3_API void FW3_CALL VwSetSoRtn(int16_t number, VwRoutine routine, FilterProc *proc) {
    if (number < 1 || number > kRoutineSlotCount) return;
    proc->routines[SlotOf(number)] = routine != nullptr ? routine : DefaultRoutine(number);
}

FW3_API void FW3_CALL VwSetUser(uint32_t user1, uint32_t user2, FilterProc *proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

FW3_API void FW3_CALL VwStreamClose(void) {}

FW3_API void FW3_CALL VwDoSpecial(void) {}

FW3_API int32_t FW3_CALL VwGetInfo(void *answer, uint16_t code) {
    switch (code) {
        case kInfoStreamDataSize: Put16(answer, VW_STREAM_DATA_SIZE); return 1;
        // With 32-bit addresses this is 3448; a build with wider addresses
        // answers the size of its own, larger working area.
        case kInfoProcSize: Put16(answer, static_cast<uint16_t>(kSavedAndWorkSize)); return 1;
        case kInfoCode3: Put16(answer, 0); return 1;
        case kInfoCode4: Put16(answer, 400); return 1;
        case kInfoCode5: Put16(answer, 440); return 1;
        case kInfoCode6: Put16(answer, 1); return 1;
        case kInfoFormatIds: std::memcpy(answer, kFormatIds, sizeof kFormatIds); return 1;
        // The date and time of the original build, kept so hosts see the
        // same answers from every build.
        case kInfoBuildDate: std::memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
        case kInfoBuildTime: std::memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
        case kInfoCode10: Put16(answer, 0); return 1;
        case kInfoSectionDataSize: Put16(answer, VW_SECTION_DATA_SIZE); return 1;
        case kInfoCode12: {
            uint32_t value = 0x12345678u;
            std::memcpy(answer, &value, sizeof value);
            return 1;
        }
        default: return 0;
    }
}

FW3_API void FW3_CALL VwGetData(void *block, FilterProc *proc) {
    std::memcpy(block, reinterpret_cast<const char *>(proc) + kStreamDataOffset, VW_STREAM_DATA_SIZE);
}

FW3_API void FW3_CALL VwSetData(const void *block, FilterProc *proc) {
    std::memcpy(reinterpret_cast<char *>(proc) + kStreamDataOffset, block, VW_STREAM_DATA_SIZE);
}

FW3_API void FW3_CALL VwGetSectionData(void *block, FilterProc *proc) {
    std::memcpy(block, reinterpret_cast<const char *>(proc) + kSectionDataOffset, VW_SECTION_DATA_SIZE);
}

FW3_API void FW3_CALL VwSetSectionData(const void *block, FilterProc *proc) {
    std::memcpy(reinterpret_cast<char *>(proc) + kSectionDataOffset, block, VW_SECTION_DATA_SIZE);
}

}  // extern "C"

#if defined(_WIN32)
#include <windows.h>
// The library's entry point: nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
