// The counts of a restored place in a table, against the table's own
// blocks. A save block comes back from the host as any bytes; the readers
// take a row count, a column count and a pending column extension from it
// and emit a row of cells for each, so each is held to what a reading of
// the table from its start can reach:
//
//   - the row count is the table block's (or 0: a database whose names
//     record is not in the file has no records);
//   - a database has the fields of its column-description block; a
//     spreadsheet at least those columns, and at most as many as the widest
//     of the rows taken so far, which a column extension adds;
//   - a pending extension is asked for by the current row;
//   - once the section start has taken the table's first row, the current
//     row's id is the id of the block at the row position.
#include <cstdint>

#include "document/blocks.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

// The most cells any row taken so far holds, looked up as the readers look
// them up (the first from the table block, each next one from the row
// before), stopping at the first that holds `enough`.
int16_t WidestRowTaken(FilterProc *p, const FrameLevel &table, int16_t enough) {
    const uint16_t taken = p->childIndex < table.childCount ? p->childIndex : table.childCount;
    int16_t widest = 0;
    uint32_t from = table.start;
    for (uint16_t k = 0; k < taken && widest < enough; ++k) {
        Seek(p, table.start + kOffRowList + 2u * k);
        uint16_t id = 0;
        if (!ReadListId(p, &id)) break;
        if (id == 0) continue;
        const uint32_t row = FindBlockById(p, from, id);
        if (row == kNotFound) continue;
        from = row;
        Seek(p, row + kOffCellCount);
        const auto cells = static_cast<int16_t>(GetWord(p));
        if (cells > widest) widest = cells;
    }
    return widest;
}

uint16_t WordAt(FilterProc *p, uint32_t position) {
    Seek(p, position);
    return GetWord(p);
}

}  // namespace

bool CheckTableState(FilterProc *p, FrameLevel &table) {
    bool possible = true;
    const uint16_t rows = WordAt(p, table.start + kOffCount);
    if (table.childCount != 0 && table.childCount != rows) {
        table.childCount = rows;
        possible = false;
    }
    Seek(p, table.start + kOffFormat);
    const bool database = (GetByte(p) & kTableFlagDatabase) != 0;
    // A spreadsheet may be read for records (a host's VwStreamReadRecord
    // sets isDatabase), never a database as a spreadsheet.
    if (database && p->isDatabase == 0) {
        p->isDatabase = 1;
        possible = false;
    }

    const int16_t columns = FindColumns(p, table).count;
    if (p->columnCount2 != columns) {
        p->columnCount2 = columns;
        possible = false;
    }
    int16_t most = columns;
    if (!database && p->columnCount > columns) {
        const int16_t widest = WidestRowTaken(p, table, p->columnCount);
        if (widest > most) most = widest;
    }
    DeclareTable(p->stream, rows, most);
    if (p->columnCount < columns || p->columnCount > most) {
        p->columnCount = p->columnCount < columns ? columns : most;
        possible = false;
    }

    // Before the section start takes the table's first row (no id taken
    // yet), the current row is still the last one read anywhere.
    if (p->childIndex != 0 && p->blockId != 0 && WordAt(p, p->rowPos + kOffId) != p->blockId) {
        p->blockId = 0;
        possible = false;
    }
    // A flag whose extension was announced, or left when the host did not
    // announce it, adds nothing once a frame is entered (extraCount is 0).
    if (p->pendingFlag != 0 && p->extraCount != 0) {
        const bool asked = p->isDatabase == 0 && p->blockId != 0 && p->extraCount > 0 &&
                           static_cast<int16_t>(WordAt(p, p->rowPos + kOffCellCount)) ==
                               p->columnCount + p->extraCount;
        if (!asked) {
            p->pendingFlag = 0;
            p->extraCount = 0;
            possible = false;
        } else {
            DeclareColumns(p->stream, p->columnCount + p->extraCount);
        }
    }
    return possible;
}

void ResumeInTable(FilterProc *p, const FrameLevel &table) {
    p->childListPos = table.start + kOffRowList + 2u * p->childIndex;
    // rowStart, where the walk goes on when the table ends, lies in the
    // working area too, and rows with no block never set it. Its blocks
    // follow the table block, and the walk passes over them all, so the
    // place itself serves when it lies among them, else the table block's
    // end: never the table block, which would be entered again.
    p->rowStart = static_cast<int32_t>(p->savedPos) > static_cast<int32_t>(table.end) ? p->savedPos : table.end;
}

}  // namespace fw3
