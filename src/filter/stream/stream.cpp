// The stream's out-of-line half: making and freeing it, filling the window
// from the host's file, and seeks that leave the window.
#include "stream/stream.h"

#include <cstdint>
#if defined(FW3_COUNT_WORK)
#include <cstdio>
#include <cstdlib>
#endif

namespace fw3 {

// After this many gets past the end without a seek, remaining is held where
// it is: it never wraps, so nothing outside the window is ever delivered,
// and BufferTell stops counting at 32767 bytes past the end.
inline constexpr int16_t kLowestRemaining = INT16_MIN + 1;

StreamBuffer *BufferCreate(HostFile *file) {
    MemHandle handle = nullptr;
    auto *b = static_cast<StreamBuffer *>(GlobalBlockAlloc(sizeof(StreamBuffer), &handle));
    if (b == nullptr) return nullptr;
    b->memHandle = handle;
    b->windowPos = 0;
    b->filled = 0;
    b->remaining = 0;
    b->next = b->data;
    b->file = file;
#if defined(FW3_COUNT_WORK)
    SetLimits(b);
#endif
    return b;
}

HostFile *BufferFree(StreamBuffer *b) {
    HostFile *file = b->file;
    GlobalBlockFree(b->memHandle);
    return file;
}

uint16_t BufferFill(StreamBuffer *b) {
    CountWork(b);
    b->windowPos += b->filled;
    HostFile *f = b->file;
    uint32_t hostPos = 0;
    if (f->Tell(f, &hostPos) != 0 || hostPos != b->windowPos) f->Seek(f, kSeekSet, b->windowPos);
    uint32_t count = 0;
    if (f->Read(f, b->data, kWindowSize, &count) != 0) count = 0;
    if (count > kWindowSize) count = kWindowSize;  // a host that overstates its count
    b->filled = count;
    if (count == 0) {
        if (b->remaining < kLowestRemaining) b->remaining = kLowestRemaining;
        return kEndOfData;
    }
    // A window near the top of the position space cannot reach past it.
    const uint32_t end = b->windowPos + count < b->windowPos ? UINT32_MAX : b->windowPos + count;
    if (end > b->dataEnd) b->dataEnd = end;
#if defined(FW3_COUNT_WORK)
    SetLimits(b);
#endif
    b->remaining = static_cast<int16_t>(count - 1);
    b->next = b->data + 1;
    return b->data[0];
}

uint16_t BufferSeek(StreamBuffer *b, uint32_t position, uint16_t origin) {
    HostFile *f = b->file;
    if (origin == kSeekCurrent) {
        position += BufferTell(b);
    } else if (origin == kSeekEnd) {
        if (f->Seek(f, kSeekEnd, position) != 0) return kSeekFailed;
        if (f->Tell(f, &position) != 0) return kSeekFailed;
    }
    return SeekInWindow(b, position) ? 0 : BufferSeekAway(b, position);
}

uint16_t BufferSeekAway(StreamBuffer *b, uint32_t position) {
    HostFile *f = b->file;
    if (position != BufferTell(b)) CountWork(b);
    b->remaining = 0;
    b->filled = 0;
    int32_t status = f->Seek(f, kSeekSet, position);
    b->windowPos = position;
    return status != 0 ? kSeekFailed : 0;
}

#if defined(FW3_COUNT_WORK)
void SetLimits(StreamBuffer *b) {
    b->tableCells = (uint64_t{b->gridRows} + 1) * (uint64_t{b->gridColumns} + 1);
    if (b->tableCells > b->callCells) b->callCells = b->tableCells;
    b->workLimit = kWorkPerByte * b->dataEnd + kWorkBase;
    b->callLimit = kCallsPerByte * b->dataEnd + kCallsBase + kCallsPerCell * b->callCells;
}

void CallBoundExceeded(const StreamBuffer *b) {
    std::fprintf(stderr,
                 "fw3filter: call bound exceeded: %llu output calls and loop rounds in one call, bound %llu "
                 "(%llu per byte of the %u bytes seen, plus %llu per cell of the %llu the document declares, "
                 "plus %llu)\n",
                 static_cast<unsigned long long>(b->calls), static_cast<unsigned long long>(b->callLimit),
                 static_cast<unsigned long long>(kCallsPerByte), static_cast<unsigned>(b->dataEnd),
                 static_cast<unsigned long long>(kCallsPerCell), static_cast<unsigned long long>(b->callCells),
                 static_cast<unsigned long long>(kCallsBase));
    std::abort();
}

void WorkBoundExceeded(const StreamBuffer *b) {
    std::fprintf(stderr,
                 "fw3filter: work bound exceeded: %llu stream operations in one call, bound %llu "
                 "(%llu per byte of the %u bytes seen, plus %llu)\n",
                 static_cast<unsigned long long>(b->work), static_cast<unsigned long long>(b->workLimit),
                 static_cast<unsigned long long>(kWorkPerByte), static_cast<unsigned>(b->dataEnd),
                 static_cast<unsigned long long>(kWorkBase));
    std::abort();
}
#endif

}  // namespace fw3
