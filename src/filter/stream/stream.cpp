// The stream's out-of-line half: making and freeing it, filling the window
// from the host's file, and seeks that leave the window.
#include "stream/stream.h"

#include <cstdint>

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
    // These zeros describe an empty window at the start of the file: the first GetByte takes
    // remaining to -1 and calls BufferFill.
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
    // Read out before the block holding b is freed; the file itself stays open and goes back to
    // the caller.
    HostFile *file = b->file;
    GlobalBlockFree(b->memHandle);
    return file;
}

uint16_t BufferFill(StreamBuffer *b) {
    CountWork(b);
    // The next window starts where the last one ended, so a full one at 0 is followed by one at
    // 2048. After BufferSeekAway filled is 0 and windowPos stays.
    b->windowPos += b->filled;
    HostFile *f = b->file;
    uint32_t hostPos = 0;
    if (f->Tell(f, &hostPos) != 0 || hostPos != b->windowPos) f->Seek(f, kSeekSet, b->windowPos);
    uint32_t count = 0;
    if (f->Read(f, b->data, kWindowSize, &count) != 0) count = 0;
    if (count > kWindowSize) count = kWindowSize;  // a host that overstates its count
    b->filled = count;
    if (count == 0) {
        // GetByte and SkipByte have already decremented remaining. From -32767 that gives -32768,
        // which is put back here before another decrement could wrap it to a positive count.
        if (b->remaining < kLowestRemaining) b->remaining = kLowestRemaining;
        return kEndOfData;
    }
    // A window near the top of the position space cannot reach past it.
    const uint32_t end = b->windowPos + count < b->windowPos ? UINT32_MAX : b->windowPos + count;
    if (end > b->dataEnd) b->dataEnd = end;
#if defined(FW3_COUNT_WORK)
    SetLimits(b);
#endif
    // The first byte is returned at once, so remaining and next already stand past it: 2048 bytes
    // read leave 2047.
    b->remaining = static_cast<int16_t>(count - 1);
    b->next = b->data + 1;
    return b->data[0];
}

uint16_t BufferSeek(StreamBuffer *b, uint32_t position, uint16_t origin) {
    HostFile *f = b->file;
    if (origin == kSeekCurrent) {
        // Unsigned addition lets a backward step be passed as a wrapped value: 0xFFFFFFFE from
        // position 100 gives 98.
        position += BufferTell(b);
    } else if (origin == kSeekEnd) {
        // The host turns the offset from the end into an absolute position. This moves its file
        // but not the window, which BufferFill allows for by comparing positions before it reads.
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

}  // namespace fw3
