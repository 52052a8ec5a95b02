// The block layout of a Framework III file: a sequence of blocks on 16-byte
// boundaries, each opening with a 6-byte header (length in 16-byte units,
// id, one byte not interpreted, kind), and the forward lookup of a block by
// its id that every reader uses.
#pragma once

#include <cstdint>

#include "instance/filter_proc.h"

namespace fw3 {

inline constexpr uint32_t kUnit = 16;

// Block kinds (the byte at offset 5 of a header).
inline constexpr uint8_t kKindWordFrame = 0;
inline constexpr uint8_t kKindLinkedText = 4;
inline constexpr uint8_t kKindCellText = 7;
inline constexpr uint8_t kKindCellTextAlt = 8;
inline constexpr uint8_t kKindContainer = 10;
inline constexpr uint8_t kKindContainerAlt = 12;
inline constexpr uint8_t kKindTableFrame = 14;
inline constexpr uint8_t kKindColumnDescription = 20;
inline constexpr uint8_t kKindLinkList = 21;
// As a value of frameKind: there is no current frame.
inline constexpr uint8_t kNoFrame = 255;

constexpr bool IsContainerKind(uint8_t kind) { return kind == kKindContainer || kind == kKindContainerAlt; }

// Offsets inside a frame block.
inline constexpr uint32_t kOffId = 2;
inline constexpr uint32_t kOffKind = 5;
inline constexpr uint32_t kOffCount = 6;        // child, row, link or text count; text length
inline constexpr uint32_t kOffListOffset = 8;   // text offset, link-list offset
inline constexpr uint32_t kOffParentId = 10;
inline constexpr uint32_t kOffNameId = 30;
inline constexpr uint32_t kOffFormat = 83;      // paragraph flags; table flags
inline constexpr uint32_t kOffChildList = 89;
inline constexpr uint32_t kOffColumnBlockId = 96;
inline constexpr uint32_t kOffRowList = 98;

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
