// stream/: the buffered input stream over the host's file, and the work
// budget of an exported call.
//
// The counting builds' bounds: set from the data seen and the grid the
// document declares, and the report of a call beyond them.
#include "stream/budget.h"

#include <cstdint>
#if defined(FW3_COUNT_WORK)
#include <cstdio>
#include <cstdlib>
#endif

namespace fw3 {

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
