// The readers' shorthands: the stream operations on the stream of the
// instance's current call.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"
#include "stream/stream.h"

namespace fw3 {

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
inline uint16_t Seek(FilterProc *p, uint32_t position) {
    return SeekInWindow(p->stream, position) ? 0 : BufferSeekAway(p->stream, position);
}

}  // namespace fw3
