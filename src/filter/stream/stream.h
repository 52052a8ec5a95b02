// The buffered input stream: a 2048-byte read-ahead window over the host's
// file. Every byte the readers take comes through GetByte or SkipByte, whose
// fast path is a decrement, a sign test and a pointer step; the host is
// called only when a window is filled or a seek leaves the window. Each
// operation is counted against the call's work budget (stream/budget.h).
#pragma once

#include <cstdint>

#include "stream/budget.h"
#include "stream/buffer.h"

namespace fw3 {

inline constexpr uint32_t kWindowSize = 2048;

// The value of a byte read past the end of the data.
inline constexpr uint16_t kEndOfData = 0xFFFF;
// The status of a seek the host refused.
inline constexpr uint16_t kSeekFailed = 0xFFFF;

// Seek origins.
inline constexpr uint16_t kSeekSet = 0;
inline constexpr uint16_t kSeekCurrent = 1;
inline constexpr uint16_t kSeekEnd = 2;

StreamBuffer *BufferCreate(HostFile *file);
HostFile *BufferFree(StreamBuffer *b);
// Fills the window from windowPos + filled; the first byte, or 0xFFFF.
uint16_t BufferFill(StreamBuffer *b);
uint16_t BufferSeek(StreamBuffer *b, uint32_t position, uint16_t origin);
// A seek to a place outside the window: the host's file is sought there and
// the window emptied; 0, or 0xFFFF when the host's seek failed.
uint16_t BufferSeekAway(StreamBuffer *b, uint32_t position);

// The logical position: the file position of the next byte to deliver.
inline uint32_t BufferTell(const StreamBuffer *b) {
    return b->windowPos + b->filled - static_cast<uint32_t>(static_cast<int32_t>(b->remaining));
}

// A seek to a place inside the window, without the host; false, with
// nothing done, for a place outside it.
inline bool SeekInWindow(StreamBuffer *b, uint32_t position) {
    const uint32_t offset = position - b->windowPos;
    if (b->windowPos > position || offset >= b->filled) return false;
    if (position != BufferTell(b)) CountWork(b);
    b->remaining = static_cast<int16_t>(b->filled - offset);
    b->next = b->data + offset;
    return true;
}

inline uint16_t GetByte(StreamBuffer *b) {
    CountWork(b);
    if (--b->remaining >= 0) return *b->next++;
    return BufferFill(b);
}

inline void SkipByte(StreamBuffer *b) {
    CountWork(b);
    if (--b->remaining >= 0) {
        ++b->next;
        return;
    }
    BufferFill(b);
}

// A run of the window's bytes, read in place with its position held in a
// register instead of the stream's record: TakeRun hands out up to `most`
// bytes from the next one on (a size of 0 or less when the window is used
// up, where GetByte would refill it), and CommitRun moves the stream past
// the bytes of the run up to `stop`, each counted as GetByte counts a byte.
// Between the two nothing else reads the stream.
struct WindowRun {
    const uint8_t *begin;
    int32_t size;  // 0 or less: no bytes
};

inline WindowRun TakeRun(const StreamBuffer *b, int32_t most) {
    return WindowRun{b->next, b->remaining < most ? b->remaining : most};
}

inline void CommitRun(StreamBuffer *b, const WindowRun &run, const uint8_t *stop) {
    const auto taken = static_cast<int32_t>(stop - run.begin);
    CountWork(b, static_cast<uint32_t>(taken));
    b->next += taken;
    b->remaining = static_cast<int16_t>(b->remaining - taken);
}

// A run of the window's bytes handed out one by one, its place held in
// registers: each byte handed out moves the stream past it at once (two
// stores, as GetByte would leave the record), so that whatever the caller
// calls next sees the stream where it is.
struct ByteRun {
    uint8_t *next;
    uint8_t *end;
    uint8_t *windowEnd;  // where `remaining` would reach 0
};

inline ByteRun TakeByteRun(const StreamBuffer *b, int32_t most) {
    const int32_t size = b->remaining < most ? b->remaining : most;
    return ByteRun{b->next, b->next + (size > 0 ? size : 0), b->next + b->remaining};
}

inline uint8_t PassByte(StreamBuffer *b, ByteRun &run) {
    CountWork(b);
    const uint8_t c = *run.next++;
    b->next = run.next;
    b->remaining = static_cast<int16_t>(run.windowEnd - run.next);
    return c;
}

}  // namespace fw3
