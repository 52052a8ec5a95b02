// exports/: what a host calls.
//
// The exported routines, every one of them, and the routine table that
// hands them to a host.
//
// A routine that works on the document runs its work through Guarded: one
// account of work per outermost call (an output routine may call back into
// the filter), the call's stream for the readers, the state a host put back
// taken up before the work, and the counts the work leaves marked after it.
// The other routines touch only the instance record or answer fixed values.
#include <cstdint>
#include <cstring>

#include "instance/filter_proc.h"
#include "instance/output.h"
#include "document/path.h"
#include "platform/memory.h"
#include "stream/stream.h"
#include "table/table.h"
#include "walk/position.h"
#include "walk/section.h"
#include "walk/walker.h"

namespace fw3 {
namespace {

// When a call takes up the state a host may have put back.
enum class Pickup : uint8_t {
    kNever,
    kAlways,
    kOutsideRead,  // only when no read is in progress
};

// What the guard does around one routine's work.
struct CallShape {
    bool takesStream;  // the readers work on the call's stream
    Pickup pickup;
    bool marksCounts;  // the counts as the work leaves them
};

// Storing a place reads nothing: its call neither takes the stream nor
// looks at the counts.
constexpr CallShape kStoresPlace{false, Pickup::kNever, false};
constexpr CallShape kOpens{true, Pickup::kNever, true};
constexpr CallShape kMovesTo{true, Pickup::kNever, true};
constexpr CallShape kReads{true, Pickup::kAlways, true};
constexpr CallShape kReadsRecord{true, Pickup::kOutsideRead, true};

template <typename Work>
auto Guarded(StreamBuffer *stream, FilterProc *p, CallShape shape, Work work) {
    WorkScope scope(stream);
    if (shape.takesStream) p->stream = stream;
    if (shape.pickup == Pickup::kAlways || (shape.pickup == Pickup::kOutsideRead && p->inRead == 0))
        TakeUpRestoredState(p);
    const auto result = work();
    if (shape.marksCounts) MarkCounts(p);
    return result;
}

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
}  // namespace fw3

using namespace fw3;

extern "C" {

FW3_API void FW3_CALL VwGetRtns(VwRoutine *table, uint16_t entries) {
    // Each entry is taken through the type the list gives it, so a routine
    // whose definition strays from its listed type does not compile.
#define FW3_TABLE_ENTRY(number, name, member, type, result, params) AsRoutine(static_cast<type>(&name)),
    const VwRoutine routines[] = {VW_EXPORTED_ROUTINES(FW3_TABLE_ENTRY)};
#undef FW3_TABLE_ENTRY
    static_assert(sizeof routines / sizeof routines[0] == kVwDoSpecial, "entries 1 to 19, in order");
    for (int i = 0; i < kVwStreamReadRecord; ++i) table[i] = routines[i];
    if (entries >= kVwDoSpecial) table[kVwDoSpecial - 1] = routines[kVwDoSpecial - 1];
}

// ---- Reading the document ----

FW3_API int32_t FW3_CALL VwStreamOpen(StreamBuffer *stream, uint32_t, uint32_t, VwFileInfo *info, FilterProc *p) {
    return Guarded(stream, p, kOpens, [&] { return OpenDocument(p, info); });
}

FW3_API uint16_t FW3_CALL VwStreamSection(StreamBuffer *stream, FilterProc *p) {
    return Guarded(stream, p, kReads, [&] {
        AnnounceSection(p);
        return uint16_t{0};
    });
}

FW3_API uint16_t FW3_CALL VwStreamRead(StreamBuffer *stream, FilterProc *p) {
    return Guarded(stream, p, kReads, [&] {
        ReadSection(p);
        return uint16_t{0};
    });
}

FW3_API int32_t FW3_CALL VwStreamReadRecord(StreamBuffer *stream, uint32_t position, FilterProc *p) {
    return Guarded(stream, p, kReadsRecord, [&] { return ReadRecord(p, position); });
}

FW3_API uint16_t FW3_CALL VwStreamTell(StreamBuffer *stream, FilterProc *p) {
    return Guarded(stream, p, kStoresPlace, [&] {
        p->savedPos = BufferTell(stream);
        return uint16_t{0};
    });
}

FW3_API uint16_t FW3_CALL VwStreamSeek(StreamBuffer *stream, FilterProc *p) {
    return Guarded(stream, p, kMovesTo, [&] { return ReturnToSavedPlace(p); });
}

FW3_API void FW3_CALL VwStreamClose(void) {}

// ---- The instance ----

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

FW3_API void FW3_CALL VwDoSpecial(void) {}

// ---- Information and the save blocks ----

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
