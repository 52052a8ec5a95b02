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
    // Bounds of the exported call in progress: the highest file position any
    // data has come from (never beyond the file's size), the budget units
    // of this call spent (lookup steps and cell ids loaded), and how many
    // exported calls are in progress (one may call another).
    uint32_t dataEnd;
    uint32_t lookupSteps;
    uint32_t callDepth;
#if defined(FW3_COUNT_WORK)
    // Work accounting of the counting builds (the tests and the fuzzers; the
    // library hosts load has none of it): the stream operations of the
    // exported call in progress, the bound they must stay within, and the
    // most work any exported call has taken; the same for its output calls
    // and loop rounds; and the grid of rows and columns the document
    // declares for the table read last, and the largest grid declared in
    // the call in progress, in cells.
    uint64_t work;
    uint64_t workLimit;
    uint64_t workPeak;
    uint64_t calls;
    uint64_t callLimit;
    uint64_t callPeak;
    uint64_t tableCells;
    uint64_t callCells;
    uint32_t gridRows;
    uint32_t gridColumns;
#endif
};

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

// The work bound. Every exported call that reads the document must return
// after at most
//
//     kWorkPerByte * dataEnd + kWorkBase
//
// stream operations: each byte taken or skipped (GetWord takes two), each
// window fill and each seek that moves the stream counts one. dataEnd is
// the highest file position any data has come from, which never exceeds
// the file's size. Reading a document takes about one operation per byte:
// every byte is read once or twice, every lookup steps over a block in 4
// to 6 operations, and a container or row list is read again at most once
// per member. The builder's documents and the examples take at most 1 per
// byte in any call; with the lookup budget below, the damaged files the
// fuzzers make stay under a third of the bound.
//
// And after at most
//
//     kCallsPerByte * dataEnd + kCallsBase + kCallsPerCell * cells
//
// output calls and loop rounds (each call of a host's routine, each cell or
// field the row reader visits, emitted or not). A table can rightly make
// far more calls than its file has bytes: a row without a block is a row
// of empty cells, as many as the table has columns. So `cells` is the
// table's grid as the document declares it, rows (the table block's count)
// times columns (its column-description block's, or the widest row's when
// a row adds columns), taken from the file when the walk enters the table,
// when a row asks for more columns, and when a place in the table is put
// back and checked; never from a count a host put back. A table's cell
// costs at most 3: the visit, its call and the break after it. Text makes
// at most 7 calls per byte: a page marker 26 for its 4 bytes, a
// paragraph-format escape of 7 bytes up to 37 (its break, indents,
// alignment and up to 32 tab stops). The base covers, twice over, the one
// read that no table's grid declares: a record the host reads by itself
// (VwStreamReadRecord outside a read) has as many fields as columnCount
// says, up to 32767, each a visit and a call, whatever frame the instance
// stands in.
//
// A call beyond either bound does work the file cannot justify (lookups
// repeated without end, counts taken from beyond the end of the file or
// from a host's block, rows of cells the table does not have) and is a
// fault. Counting builds (FW3_COUNT_WORK: the tests and the fuzzers) trap
// it; the library hosts load does not count.
inline constexpr uint64_t kWorkPerByte = 64;
inline constexpr uint64_t kWorkBase = 1u << 16;
inline constexpr uint64_t kCallsPerByte = 16;
inline constexpr uint64_t kCallsBase = 1u << 17;
inline constexpr uint64_t kCallsPerCell = 8;

// What one exported call may read again. Its lookups step over blocks and
// its rows load their cell ids; each step and each id takes one unit of a
// budget of kLookupPasses units per 16-byte unit of the data seen, plus
// kLookupBase. A document needs one or two forward passes: its lists name
// each block once and in file order. The closest a well-formed document
// comes is a table of rows whose cells are all empty: one unit per 2-byte
// id, half of what the budget allows. A file whose lists name blocks it does
// not hold, or the same row over and over, would have it walked or read
// again for every such name; beyond the budget a lookup finds nothing, as
// at the end of the file, and a row has no more ids.
inline constexpr uint32_t kLookupPasses = 16;
inline constexpr uint32_t kLookupBase = 4096;
// A cell's or field's text takes a unit of the same budget for each 8 of its
// bytes: a document reads each text once, an eighth of a unit a byte, but a
// row list that names one row over and over would have its texts read again
// for every name, each repetition a few units of lookups and a text of up to
// 32767 bytes. So the texts of one call take at most 8 operations per unit
// of the budget, within the work bound with the lookups' 6.
inline constexpr int32_t kTextBytesPerUnit = 8;

inline uint32_t LookupBudget(const StreamBuffer *b) { return kLookupPasses * (b->dataEnd / 16) + kLookupBase; }

inline bool LookupBudgetLeft(StreamBuffer *b) {
    // Outside an exported call (internal operations run by themselves)
    // nothing is budgeted.
    if (b->callDepth == 0) return true;
    return ++b->lookupSteps <= LookupBudget(b);
}

// Up to `units` units of the budget at once, as that many LookupBudgetLeft
// calls that all succeed would take them: the number taken, fewer when the
// budget runs out first (and none of the one that would fail).
inline int32_t TakeLookupBudget(StreamBuffer *b, int32_t units) {
    if (units <= 0) return 0;
    if (b->callDepth == 0) return units;
    const uint32_t budget = LookupBudget(b);
    const uint32_t left = budget > b->lookupSteps ? budget - b->lookupSteps : 0;
    const int32_t taken = left < static_cast<uint32_t>(units) ? static_cast<int32_t>(left) : units;
    b->lookupSteps += static_cast<uint32_t>(taken);
    return taken;
}

#if defined(FW3_COUNT_WORK)
[[noreturn]] void WorkBoundExceeded(const StreamBuffer *b);
[[noreturn]] void CallBoundExceeded(const StreamBuffer *b);
// The bounds of the call in progress, from dataEnd and the grid.
void SetLimits(StreamBuffer *b);
#endif

// Units of work for the call in progress.
inline void CountWork(StreamBuffer *b, uint32_t units = 1) {
#if defined(FW3_COUNT_WORK)
    if (b->callDepth != 0 && (b->work += units) > b->workLimit) WorkBoundExceeded(b);
#else
    (void)b;
    (void)units;
#endif
}

// An output call or a loop round of the call in progress.
inline void CountCall(StreamBuffer *b) {
#if defined(FW3_COUNT_WORK)
    if (b != nullptr && b->callDepth != 0 && ++b->calls > b->callLimit) CallBoundExceeded(b);
#else
    (void)b;
#endif
}

// The grid of the table being read, as the document declares it: `rows`
// rows of `columns` columns (DeclareTable), or more columns, asked for by
// a row (DeclareColumns).
inline void DeclareTable(StreamBuffer *b, uint32_t rows, int32_t columns) {
#if defined(FW3_COUNT_WORK)
    b->gridRows = rows;
    b->gridColumns = columns > 0 ? static_cast<uint32_t>(columns) : 0;
    SetLimits(b);
#else
    (void)b;
    (void)rows;
    (void)columns;
#endif
}

inline void DeclareColumns(StreamBuffer *b, int32_t columns) {
#if defined(FW3_COUNT_WORK)
    if (columns > 0 && static_cast<uint32_t>(columns) > b->gridColumns) {
        b->gridColumns = static_cast<uint32_t>(columns);
        SetLimits(b);
    }
#else
    (void)b;
    (void)columns;
#endif
}

// Opens the account of an exported call; a call made from inside another
// is accounted with the outer one.
class WorkScope {
public:
    explicit WorkScope(StreamBuffer *b) : b_(b) {
        if (b_->callDepth++ != 0) return;
        b_->lookupSteps = 0;
#if defined(FW3_COUNT_WORK)
        b_->work = 0;
        b_->calls = 0;
        b_->callCells = b_->tableCells;
        SetLimits(b_);
#endif
    }
    ~WorkScope() {
        --b_->callDepth;
#if defined(FW3_COUNT_WORK)
        if (b_->callDepth != 0) return;
        if (b_->work > b_->workPeak) b_->workPeak = b_->work;
        if (b_->calls > b_->callPeak) b_->callPeak = b_->calls;
#endif
    }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

private:
    StreamBuffer *b_;
};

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
