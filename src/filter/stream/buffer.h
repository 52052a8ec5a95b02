// The stream's record: the read-ahead window over the host's file, and the
// account of the exported call in progress (stream/budget.h).
#pragma once

#include <cstdint>

#include "fw3filter/fw3filter.h"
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
