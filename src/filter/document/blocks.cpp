// document/: the blocks of a document as the readers meet them (headers,
// the lookup by id) and the instance's path through them (visits, link
// lists, the end of the document, the counts a call leaves).
#include "document/blocks.h"

#include <cstdint>

#include "instance/reads.h"

namespace fw3 {

// The bytes a header is read from: length, id, the byte at offset 4, kind.
constexpr int16_t kHeaderBytes = 6;

namespace {

// A header that does not lie whole inside the window, read byte by byte.
[[gnu::noinline]] BlockHeader ReadHeaderBytes(FilterProc *p) {
    BlockHeader h{};
    h.length = GetWord(p);
    h.id = GetWord(p);
    if (GetByte(p) == kEndOfData) {
        h.pastEnd = true;
        return h;
    }
    h.kind = static_cast<uint8_t>(GetByte(p));
    return h;
}

}  // namespace

BlockHeader ReadBlockHeader(FilterProc *p) {
    const WindowRun run = TakeRun(p->stream, kHeaderBytes);
    if (run.size < kHeaderBytes) return ReadHeaderBytes(p);
    // The header lies whole inside the window: its six bytes are taken at
    // once, as the gets would take them (a lookup steps over every block
    // before the one it wants this way).
    BlockHeader h{};
    h.length = static_cast<uint16_t>(run.begin[0] + 256u * run.begin[1]);
    h.id = static_cast<uint16_t>(run.begin[2] + 256u * run.begin[3]);
    h.kind = run.begin[5];
    CommitRun(p->stream, run, run.begin + kHeaderBytes);
    return h;
}

bool ReadListId(FilterProc *p, uint16_t *id) {
    const uint16_t lo = GetByte(p);
    if (lo == kEndOfData) return false;
    const uint16_t hi = GetByte(p);
    *id = static_cast<uint16_t>(lo + 256u * hi);
    return true;
}

namespace {

// The chained lookup. A block matches only while its header lies inside the
// file; every step moves forward by at least one unit, and a step that would
// wrap around the 32-bit position space ends the lookup. So does the lookup
// budget of the exported call (stream.h): a file whose lists name blocks it
// does not hold would otherwise be walked to its end once for every such
// name.
template <bool kWantColumnBlock>
uint32_t FindBlock(FilterProc *p, uint32_t position, uint16_t id) {
    for (;;) {
        if (!LookupBudgetLeft(p->stream)) return kNotFound;
        Seek(p, position);
        BlockHeader h = ReadBlockHeader(p);
        if (h.pastEnd) return kNotFound;
        if (h.id == id && (!kWantColumnBlock || h.kind == kKindColumnDescription)) return position;
        uint32_t next = BlockEnd(position, h.length);
        if (next <= position) return kNotFound;
        position = next;
    }
}

}  // namespace

uint32_t FindBlockById(FilterProc *p, uint32_t start, uint16_t id) { return FindBlock<false>(p, start, id); }

uint32_t FindColumnBlock(FilterProc *p, uint32_t start, uint16_t id) { return FindBlock<true>(p, start, id); }

}  // namespace fw3
