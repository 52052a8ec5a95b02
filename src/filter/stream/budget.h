// The work budget of one exported call: the bounds its stream operations,
// output calls and loop rounds must stay within, the budget of lookups and
// cell ids it may read again, and the account a call opens.
#pragma once

#include <cstdint>

#include "stream/buffer.h"

namespace fw3 {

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

}  // namespace fw3
