// instance/: the instance record, the calls of the host's output routines
// it holds, and the readers' stream operations on it.
//
// The instance record: everything the filter knows about one open document.
//
// Groups, in order: StreamData (48 bytes) and SectionData (748 bytes), the
// two save blocks the host copies out and back in; the working area, which
// is not saved; the 65 output-routine slots; the two user words. The record
// is laid out field by field with natural alignment, as a 32-bit C compiler
// lays it out, so that the save blocks are byte for byte what hosts expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fw3filter/fw3filter.h"

namespace fw3 {

// recordPos when there is no next record.
inline constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

inline constexpr int kFrameStackSize = 10;
inline constexpr int kVisitListSize = 200;
inline constexpr int kColumnWidthCount = 500;
inline constexpr int kTabStopCount = 32;
inline constexpr int kTextBufSize = 500;
inline constexpr int kRowIdWindow = 250;
inline constexpr int kLinkedIdCount = 6;
inline constexpr int kRoutineSlotCount = 65;

// One level of the path from the top-level frame to the frame being read.
struct FrameLevel {
    uint8_t kind;
    uint32_t start;       // position of the frame's block
    uint32_t end;         // start + 16 * length: where the next block begins
    uint16_t childCount;  // child-list or row-list length (text length for a word frame)
};
static_assert(sizeof(FrameLevel) == 16);
static_assert(offsetof(FrameLevel, start) == 4 && offsetof(FrameLevel, end) == 8 &&
              offsetof(FrameLevel, childCount) == 12);

struct VisitEntry {
    uint16_t id;
    uint32_t position;
};
static_assert(sizeof(VisitEntry) == 8 && offsetof(VisitEntry, position) == 4);

// The counts of the save blocks that set how many rows, cells, columns and
// characters the readers emit, and the kinds of the frames on the stack,
// which choose the reader of each level, as the filter's last call left
// them: a call that finds them changed (the host put a block back without
// VwStreamSeek) checks them against the document before it reads.
struct CountMark {
    uint32_t table;   // frameStack[stackDepth].start
    uint32_t textEnd;
    uint16_t rows;    // frameStack[stackDepth].childCount
    int16_t columns;  // columnCount
    uint16_t extra;   // extraCount
    uint8_t depth;    // stackDepth
    uint8_t pending;  // pendingFlag, not 0
    uint8_t kinds[kFrameStackSize];  // frameStack[d].kind, up to stackDepth (the rest 0)
};

}  // namespace fw3

struct FilterProc {
    // ---- StreamData: 48 bytes, copied by VwGetData / VwSetData ----
    uint32_t savedPos;     // stored by VwStreamTell; VwStreamSeek returns there
    uint32_t framePos;     // block position of the innermost frame entered
    uint32_t recordPos;    // next database record's block; 0xFFFFFFFF when none
    uint16_t frameId;      // id of the frame header read last, or child entered last
    uint16_t childIndex;   // ids taken from the innermost open frame's child or row list
    uint8_t frameKind;     // kind of the frame the search found last; 255 = none
    uint8_t stackDepth;    // innermost frameStack entry in use
    uint8_t isDatabase;    // table frame: non-zero database, 0 spreadsheet
    uint16_t extraCount;   // columns added by the last column extension
    uint8_t charAttrs;     // attributes switched on: bit 0 attr 2, bit 1 attr 3, bit 2 attr 4
    uint16_t leftMargin;   // left indent in columns
    int16_t rightMargin;   // right indent in columns (65 - right-margin column)
    uint8_t alignment;     // paragraph alignment 1-4; cell alignment 0-2
    int16_t firstIndent;   // first-line indent in columns, -30 to 30
    uint8_t tabInterval;   // default tab spacing in columns; 255 = no tabs
    uint16_t rowIndex;     // next cell of the current row, or field of the current record
    uint16_t blockId;      // current row's or record's block id; 0 = no block
    uint32_t rowPos;       // block position of the current row or record
    uint32_t pendingFlag;  // 1 after a row wider than columnCount

    // ---- SectionData: 748 bytes, copied by VwGetSectionData / VwSetSectionData ----
    fw3::FrameLevel frameStack[fw3::kFrameStackSize];
    uint8_t level;           // frameStack entry the running routine works on
    int16_t columnCount;     // columns (growing with extensions) or fields
    int16_t columnCount2;    // column count as the column-description block gives it
    uint8_t columnWidths[fw3::kColumnWidthCount];
    uint32_t customTabs;     // 1: stops are tabStops; 0: they follow tabInterval
    uint16_t tabStops[fw3::kTabStopCount];
    uint32_t textEnd;        // just past the word frame's text
    uint32_t textStart;      // the word frame's first text byte
    uint8_t sectionReserved[4];

    // ---- Working area: not saved ----
    StreamBuffer *stream;    // the stream of the current call
    uint32_t childListPos;   // next id of the innermost open frame's child or row list
    char textBuf[fw3::kTextBufSize];
    uint32_t rowStart;       // where the next cell lookup starts
    fw3::VisitEntry visitList[fw3::kVisitListSize];
    int16_t visitCount;
    uint16_t rowIds[fw3::kRowIdWindow];
    int16_t rowBase;         // index of the first id in rowIds, a multiple of 250
    int16_t rowCount;        // cell ids of the current row
    uint32_t paraChanged;
    uint32_t enteredFrame;   // 1 while an entered frame's section is not announced
    uint32_t inRead;         // 1 while VwStreamRead runs
    uint16_t recordDone;
    uint16_t linkedIds[fw3::kLinkedIdCount];
    int16_t linkedCount;
    uint32_t linkedHit;

    // ---- Host area ----
    VwRoutine routines[fw3::kRoutineSlotCount];
    uint32_t user1;
    uint32_t user2;

    // ---- The filter's own, after everything a host knows of ----
    fw3::CountMark mark;
};

namespace fw3 {

// Where the groups begin and end. The working area starts right after
// SectionData; with 8-byte addresses its first field is aligned to 800.
inline constexpr size_t kStreamDataOffset = offsetof(FilterProc, savedPos);
inline constexpr size_t kSectionDataOffset = offsetof(FilterProc, frameStack);
inline constexpr size_t kWorkAreaOffset = offsetof(FilterProc, stream);
// Size of StreamData, SectionData and the working area together.
inline constexpr size_t kSavedAndWorkSize = offsetof(FilterProc, routines);

// The FrameStack entries at level and at stackDepth. Both indexes can come
// back from a host's save block with any value; an index beyond the ten
// entries is taken as the last one, so no routine ever leaves the stack.
inline uint8_t ClampedIndex(uint8_t index) { return index < kFrameStackSize ? index : kFrameStackSize - 1; }
inline FrameLevel &LevelEntry(FilterProc *p) { return p->frameStack[ClampedIndex(p->level)]; }
inline FrameLevel &DepthEntry(FilterProc *p) { return p->frameStack[ClampedIndex(p->stackDepth)]; }

static_assert(kStreamDataOffset == 0);
static_assert(kSectionDataOffset == VW_STREAM_DATA_SIZE, "StreamData is 48 bytes");
static_assert(offsetof(FilterProc, sectionReserved) + sizeof(FilterProc::sectionReserved) ==
                  VW_STREAM_DATA_SIZE + VW_SECTION_DATA_SIZE,
              "SectionData is 748 bytes, right after StreamData");

// StreamData field offsets.
static_assert(offsetof(FilterProc, framePos) == 4);
static_assert(offsetof(FilterProc, recordPos) == 8);
static_assert(offsetof(FilterProc, frameId) == 12);
static_assert(offsetof(FilterProc, childIndex) == 14);
static_assert(offsetof(FilterProc, frameKind) == 16);
static_assert(offsetof(FilterProc, stackDepth) == 17);
static_assert(offsetof(FilterProc, isDatabase) == 18);
static_assert(offsetof(FilterProc, extraCount) == 20);
static_assert(offsetof(FilterProc, charAttrs) == 22);
static_assert(offsetof(FilterProc, leftMargin) == 24);
static_assert(offsetof(FilterProc, rightMargin) == 26);
static_assert(offsetof(FilterProc, alignment) == 28);
static_assert(offsetof(FilterProc, firstIndent) == 30);
static_assert(offsetof(FilterProc, tabInterval) == 32);
static_assert(offsetof(FilterProc, rowIndex) == 34);
static_assert(offsetof(FilterProc, blockId) == 36);
static_assert(offsetof(FilterProc, rowPos) == 40);
static_assert(offsetof(FilterProc, pendingFlag) == 44);

// SectionData field offsets.
static_assert(offsetof(FilterProc, level) == 48 + 160);
static_assert(offsetof(FilterProc, columnCount) == 48 + 162);
static_assert(offsetof(FilterProc, columnCount2) == 48 + 164);
static_assert(offsetof(FilterProc, columnWidths) == 48 + 166);
static_assert(offsetof(FilterProc, customTabs) == 48 + 668);
static_assert(offsetof(FilterProc, tabStops) == 48 + 672);
static_assert(offsetof(FilterProc, textEnd) == 48 + 736);
static_assert(offsetof(FilterProc, textStart) == 48 + 740);

// The working area as a 32-bit compiler lays it out: 3448 bytes in all.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(kWorkAreaOffset == 796);
static_assert(offsetof(FilterProc, childListPos) == 800);
static_assert(offsetof(FilterProc, textBuf) == 804);
static_assert(offsetof(FilterProc, rowStart) == 1304);
static_assert(offsetof(FilterProc, visitList) == 1308);
static_assert(offsetof(FilterProc, visitCount) == 2908);
static_assert(offsetof(FilterProc, rowIds) == 2910);
static_assert(offsetof(FilterProc, rowBase) == 3410);
static_assert(offsetof(FilterProc, rowCount) == 3412);
static_assert(offsetof(FilterProc, paraChanged) == 3416);
static_assert(offsetof(FilterProc, enteredFrame) == 3420);
static_assert(offsetof(FilterProc, inRead) == 3424);
static_assert(offsetof(FilterProc, recordDone) == 3428);
static_assert(offsetof(FilterProc, linkedIds) == 3430);
static_assert(offsetof(FilterProc, linkedCount) == 3442);
static_assert(offsetof(FilterProc, linkedHit) == 3444);
static_assert(kSavedAndWorkSize == 3448, "the first three groups take 3448 bytes");
#endif

}  // namespace fw3
