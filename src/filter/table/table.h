// Table frames: spreadsheets and databases, entered, announced, read and
// restored.
#pragma once

#include <cstdint>

#include "document/reader.h"
#include "instance/filter_proc.h"
#include "instance/output.h"
#include "instance/reads.h"
#include "layout/block_layout.h"

namespace fw3 {

// ---- Records handed to the host ----
// The cell alignment codes.
inline constexpr uint8_t kAlignCode0 = 0;
inline constexpr uint8_t kAlignCode1 = 1;
inline constexpr uint8_t kAlignCode2 = 2;
inline constexpr uint16_t kCellEmptyCode = 9;
inline constexpr uint16_t kFieldInfoCode = 12;
// The name area of column and field records, with its terminating zero.
inline constexpr int kNameAreaSize = 40;
// Column names are at most this many letters.
inline constexpr int kColumnNameLetters = 6;

// ---- The host's column range ----
inline constexpr uint16_t kQueryColumnRange = 1;
// Set before OutQuery, so a host that stores nothing gets every column:
// first column 0 in the low half, last column 32767 in the high half.
inline constexpr uint32_t kWidestColumnRange = 0x7FFF0000u;

// The column-description block of the table at `table` and the column
// count it gives, cut to the width entries it has room for; without one
// (position kNotFound) the count is 0 and `end` is the table block's end.
struct ColumnBlock {
    uint32_t position;
    uint32_t end;
    int16_t count;
};
ColumnBlock FindColumns(FilterProc *p, const FrameLevel &table);

// Called with the stream at offset 6 of a table frame at frameStack[level].
void EnterTableFrame(FilterProc *p);

// The counts of a restored place in the table frame at `table` (whose block
// is known to be a table's), against what the table's own blocks say. An
// impossible count is replaced by the nearest one the table allows; false
// when there was one.
bool CheckTableState(FilterProc *p, FrameLevel &table);
// A restored place in the table at `table`: the row list after the rows
// taken, and where the walk goes on after the table.
void ResumeInTable(FilterProc *p, const FrameLevel &table);

// Section start helpers, inside VwStreamSection.
void MakeColumnName(char *name, int32_t number, FilterProc *p);
void AnnounceFields(FilterProc *p);
// The width of column or field `index` (from 0): its stored width, or the
// last stored width for columns beyond those stored.
uint32_t ColumnWidth(const FilterProc *p, int32_t index);

// Row reader. ReadCell returns ReadResult::kFinished, or ReadResult::kExtendColumns when
// the columns must be extended first.
ReadResult ReadCell(FilterProc *p, uint16_t emit, uint16_t first);

// Whether `index` lies in the window of ids held in rowIds.
inline bool InWindow(const FilterProc *p, int32_t index) {
    return p->rowBase >= 0 && index >= p->rowBase && index - p->rowBase < kRowIdWindow;
}

// Places the stream at `position`, where a stream that stands there already
// is left alone: after a seek away from the window the window is empty, and
// every seek to the same place would go to the host again, once for each
// empty cell of a row.
inline void StandAt(FilterProc *p, uint32_t position) {
    if (Tell(p) != position) Seek(p, position);
}

// The record of every spreadsheet cell without a block; it is the same for
// each, so it is made once.
inline constexpr CellEmptyRecord kCellEmpty = {sizeof(CellEmptyRecord), kCellEmptyCode, {}};

// A cell with no block: an id with bit 0 set, an index at or beyond the
// row's cell count, a row with no block, or a block not in the file. An
// empty spreadsheet cell, a field of no text.
inline void EmitNoBlock(FilterProc *p) {
    if (p->isDatabase != 0) {
        OutFieldText(p, nullptr, 0, 0);
    } else {
        OutCellEmpty(p, &kCellEmpty);
    }
    ++p->rowIndex;
}

// ReadCell for a cell, emitted, of a row without a block, after the
// stretch's first: no ids to load (a reload would change only the lookup
// start, to where the stream stands: the attributes are still 0 from the
// stretch's start, the cell count is the same), so the stream is placed as
// the lookup start says and the cell is empty. Inline, for the many cells
// of a table's declared grid that nothing is stored for; the caller counts
// the visit.
inline void ReadCellWithoutBlock(FilterProc *p) {
    if (InWindow(p, p->rowIndex)) StandAt(p, p->rowStart);
    EmitNoBlock(p);
}
void LoadCellIds(FilterProc *p, int16_t first, uint32_t rowBlock);
// Decodes the text of the cell block at `cellBlock` into textBuf (at most
// kTextBufSize - 1 characters and a zero); the number of characters stored.
uint16_t DecodeCellText(FilterProc *p, uint32_t cellBlock, uint8_t kind);

// Readers of table frames (document/reader.h).
ReadResult ReadSpreadsheet(FilterProc *p);
ReadResult ReadDatabase(FilterProc *p);
// The reader of table frames: a database's records or a spreadsheet's cells.
ReadResult ReadTable(FilterProc *p);

// One database record at `position`, its fields and its break: inside a
// read, the record the reader stands on; outside one, a record the host
// asks for by itself. The host's answer to the break.
int32_t ReadRecord(FilterProc *p, uint32_t position);

// The section start of a table frame: its type, and a spreadsheet's
// columns or a database's fields.
void AnnounceTable(FilterProc *p);

}  // namespace fw3
