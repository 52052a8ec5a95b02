// Block headers as the readers take them, and the forward lookup of a
// block by its id that every reader uses (the layout: layout/layout.h).
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"
#include "layout/block_layout.h"

namespace fw3 {

// As a value of frameKind: there is no current frame.
inline constexpr uint8_t kNoFrame = 255;

// Result of a lookup that met the end of the file before the wanted block.
inline constexpr uint32_t kNotFound = 0xFFFFFFFFu;

struct BlockHeader {
    uint16_t length;
    uint16_t id;
    uint8_t kind;
    bool pastEnd;  // the byte at offset 4 lies beyond the end of the file
};

// The stream stands at the block's start; it is left at offset 6.
BlockHeader ReadBlockHeader(FilterProc *p);

// Where the block after the one at `position` of `length` units begins. A
// block of length 0 counts as one unit, so no walk reads the same header
// twice in a row.
constexpr uint32_t BlockEnd(uint32_t position, uint16_t length) {
    return position + kUnit * (length == 0 ? 1u : length);
}

// Reads the next id of a child, row or cell-id list at the stream position
// into *id, as GetWord reads it. False when the id lies beyond the end of
// the file: a list ends with the file, however many ids its count promises.
bool ReadListId(FilterProc *p, uint16_t *id);

// The first block at or after `start`, walking block by block, whose id is
// `id`; kNotFound when a header beyond the end of the file comes first. The
// stream is left somewhere in the last header read: callers seek.
uint32_t FindBlockById(FilterProc *p, uint32_t start, uint16_t id);
// The same lookup for a column-description block: id and kind 20 must match.
uint32_t FindColumnBlock(FilterProc *p, uint32_t start, uint16_t id);

}  // namespace fw3
