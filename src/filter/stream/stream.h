// The buffered input stream: a 2048-byte read-ahead window over the host's
// file. Every byte the readers take comes through GetByte or SkipByte, whose
// fast path is a decrement, a sign test and a pointer step; the host is
// called only when a window is filled or a seek leaves the window.
#pragma once

#include <cstdint>

#include "boundary/filter_proc.h"
#include "platform/memory.h"

struct StreamBuffer {
    int16_t remaining;   // bytes of the window not yet delivered; < 0 past the end
    uint32_t filled;     // valid bytes in data (0 to 2048)
    uint32_t windowPos;  // file position of data[0]
    uint8_t data[2048];
    uint8_t *next;       // next byte of data to deliver
    HostFile *file;      // not owned
    fw3::MemHandle memHandle;
};

namespace fw3 {

inline constexpr uint32_t kWindowSize = 2048;

// Seek origins.
inline constexpr uint16_t kSeekSet = 0;
inline constexpr uint16_t kSeekCurrent = 1;
inline constexpr uint16_t kSeekEnd = 2;

StreamBuffer *BufferCreate(HostFile *file);
HostFile *BufferFree(StreamBuffer *b);
// Fills the window from windowPos + filled; the first byte, or 0xFFFF.
uint16_t BufferFill(StreamBuffer *b);
uint16_t BufferSeek(StreamBuffer *b, uint32_t position, uint16_t origin);

// The logical position: the file position of the next byte to deliver.
inline uint32_t BufferTell(const StreamBuffer *b) {
    return b->windowPos + b->filled - static_cast<uint32_t>(static_cast<int32_t>(b->remaining));
}

inline uint16_t GetByte(StreamBuffer *b) {
    if (--b->remaining >= 0) return *b->next++;
    return BufferFill(b);
}

inline void SkipByte(StreamBuffer *b) {
    if (--b->remaining >= 0) {
        ++b->next;
        return;
    }
    BufferFill(b);
}

// A little-endian word from the instance's stream; a byte past the end
// enters as 0xFFFF, so a word wholly past the end is 0xFEFF.
inline uint16_t GetWord(FilterProc *p) {
    StreamBuffer *b = p->stream;
    uint16_t lo = GetByte(b);
    uint16_t hi = GetByte(b);
    return static_cast<uint16_t>(lo + 256u * hi);
}

// Shorthands for the readers, on the instance's stream.
inline uint16_t GetByte(FilterProc *p) { return GetByte(p->stream); }
inline void SkipByte(FilterProc *p) { SkipByte(p->stream); }
inline uint32_t Tell(const FilterProc *p) { return BufferTell(p->stream); }
inline uint16_t Seek(FilterProc *p, uint32_t position) { return BufferSeek(p->stream, position, kSeekSet); }

}  // namespace fw3
