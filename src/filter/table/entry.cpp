// table/: spreadsheet and database frames, entered, announced, read and
// restored.
//
// Entering a table frame: the kind of table, its row list, and the column
// count and widths from its column-description block.
#include <cstdint>

#include "document/blocks.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {

ColumnBlock FindColumns(FilterProc *p, const FrameLevel &table) {
    Seek(p, table.start + kOffColumnBlockId);
    const uint16_t id = GetWord(p);
    // The column-description block lies after the table block. Without one
    // the table has no columns, and the lookups after it start right after
    // the table block.
    const uint32_t block = FindColumnBlock(p, table.end, id);
    if (block == kNotFound) return ColumnBlock{kNotFound, table.end, 0};
    Seek(p, block);
    const uint16_t length = GetWord(p);
    Seek(p, block + kOffColumnCount);
    int16_t count = static_cast<int16_t>(GetWord(p));
    // The block holds a width entry for each of its columns; a count beyond
    // the entries it has room for (a damaged block) is cut to them, so no
    // table has more columns or fields than its file can describe.
    const uint32_t end = BlockEnd(block, length);
    const int32_t room = static_cast<int32_t>(end - block - kOffColumnWidths) / 2;
    if (count > room) count = static_cast<int16_t>(room);
    return ColumnBlock{block, end, count};
}

void EnterTableFrame(FilterProc *p) {
    FrameLevel &table = LevelEntry(p);
    const uint32_t start = table.start;

    table.childCount = GetWord(p);

    Seek(p, start + kOffFormat);
    p->isDatabase = (GetByte(p) & kTableFlagDatabase) != 0 ? 1 : 0;
    p->childListPos = start + kOffRowList;
    Seek(p, start + kOffRowList);
    const uint16_t namesId = GetWord(p);  // the first id of the row list
    p->rowIndex = 0;

    const ColumnBlock columns = FindColumns(p, table);
    DeclareTable(p->stream, table.childCount, columns.count);
    p->columnCount = columns.count;
    p->columnCount2 = columns.count;
    if (columns.position != kNotFound) {
        Seek(p, columns.position + kOffColumnWidths);
        for (int i = 0; i < columns.count && i < kColumnWidthCount; ++i) {
            p->columnWidths[i] = static_cast<uint8_t>(GetWord(p) & kWidthMask);
        }
    }
    const uint32_t afterColumns = columns.end;
    Seek(p, afterColumns);

    if (p->isDatabase != 0) {
        // The names record, the first block of the row list, follows the
        // column block. An id of 0 names no block: there are no names, and
        // the records are looked up from here. A names record that is not
        // in the file leaves the database without records.
        p->rowStart = afterColumns;
        if (namesId != 0) {
            const uint32_t names = FindBlockById(p, afterColumns, namesId);
            if (names == kNotFound) {
                table.childCount = 0;
            } else {
                p->rowStart = names;
            }
            Seek(p, p->rowStart);
        }
    } else {
        p->rowStart = columns.position == kNotFound ? table.end : columns.position;
    }

    p->linkedCount = 0;
}

}  // namespace fw3
