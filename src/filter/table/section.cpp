// The section start: the announcement of the current section (its type, a
// spreadsheet's columns or a database's fields, and its name), which for a
// table also locates the first row or record to read.
#include <cstdint>
#include <cstring>

#include "instance/output.h"
#include "document/blocks.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

void AnnounceColumns(FilterProc *p) {
    if (p->pendingFlag != 0) {
        p->columnCount = static_cast<int16_t>(p->columnCount + p->extraCount);
    }
    OutSectionType(p, kSectionSpreadsheet);
    OutColumnsBegin(p);
    ColumnInfoRecord column{};
    column.size = sizeof(ColumnInfoRecord);
    for (int32_t i = 0; i < p->columnCount; ++i) {
        column.width = ColumnWidth(p, i);
        MakeColumnName(column.name, i + 1, p);
        OutColumnInfo(p, &column);
    }
    OutColumnsEnd(p);
    p->pendingFlag = 0;
}

// Copies textBuf into a record's name area, cut to fit with its zero.
void CopyName(char (&name)[kNameAreaSize], const char *text) {
    std::memset(name, 0, sizeof name);
    for (int i = 0; i < kNameAreaSize - 1 && text[i] != '\0'; ++i) name[i] = text[i];
}

}  // namespace

uint32_t ColumnWidth(const FilterProc *p, int32_t index) {
    const int32_t stored = p->columnCount2 < kColumnWidthCount ? p->columnCount2 : kColumnWidthCount;
    // With no stored width (column count 0 or less) every width is 0.
    if (stored <= 0 || index < 0) return 0;
    return p->columnWidths[index < stored ? index : stored - 1];
}

void MakeColumnName(char *name, int32_t number, FilterProc *p) {
    // Bijective base 26, built from the right: 1 is A, 26 Z, 27 AA.
    char letters[kColumnNameLetters];
    int count = 0;
    for (int32_t n = number; n > 0 && count < kColumnNameLetters; n = (n - 1) / 26) {
        letters[kColumnNameLetters - 1 - count] = static_cast<char>('A' + (n - 1) % 26);
        ++count;
    }
    std::memcpy(name, letters + kColumnNameLetters - count, count);
    name[count] = '\0';

    if (number != p->columnCount) return;
    // The last column: locate the row the list names next.
    Seek(p, p->childListPos);
    p->blockId = GetWord(p);
    p->childListPos += 2;
    ++p->childIndex;
    p->rowPos = p->framePos;
    if (p->blockId != 0) {
        const uint32_t row = FindBlockById(p, p->framePos, p->blockId);
        // A row missing from the file is read as a row with no block.
        if (row == kNotFound) {
            p->blockId = 0;
        } else {
            p->rowPos = row;
        }
    }
    Seek(p, p->framePos);
}

namespace {

// One field description for each cell of the names record at `names`, from
// the stream position on, then one without a name for each field beyond
// them.
void DescribeFields(FilterProc *p, uint32_t names) {
    // The name cells are looked up from the names record on, never from
    // inside the table block where the ids were.
    uint32_t lookup = Tell(p);
    int32_t base = 0;

    FieldInfoRecord field{};
    field.size = sizeof(FieldInfoRecord);
    field.fieldCode = kFieldInfoCode;
    field.alignment = p->alignment;

    int32_t i = 0;
    for (; i < p->rowCount; ++i) {
        if (i - base == kRowIdWindow) {
            base += kRowIdWindow;
            LoadCellIds(p, static_cast<int16_t>(base), names);
        }
        field.width = ColumnWidth(p, i);
        std::memset(field.name, 0, sizeof field.name);
        const uint16_t cellId = p->rowIds[i - base];
        if ((cellId & kCellIdEmpty) != 0) {
            OutFieldInfo(p, &field);
            continue;
        }
        const uint32_t cell = FindBlockById(p, lookup, cellId);
        if (cell == kNotFound) {
            // A name cell missing from the file: a field with no name.
            Seek(p, lookup);
            OutFieldInfo(p, &field);
            continue;
        }
        Seek(p, cell);
        const BlockHeader header = ReadBlockHeader(p);
        if (header.kind == kKindTextCell || header.kind == kKindTextCell8) {
            DecodeCellText(p, cell, header.kind);
            field.alignment = p->alignment;
            CopyName(field.name, p->textBuf);
        }
        OutFieldInfo(p, &field);
        lookup = BlockEnd(cell, header.length);
        Seek(p, lookup);
        p->rowStart = lookup;
    }
    if (p->rowCount < p->columnCount) {
        std::memset(field.name, 0, sizeof field.name);
        for (; i < p->columnCount; ++i) {
            field.width = ColumnWidth(p, i);
            OutFieldInfo(p, &field);
        }
    }
}

// The first data record, the row list's id `recordId`, looked up from the
// stream position on.
void LocateFirstRecord(FilterProc *p, uint16_t recordId) {
    const uint32_t afterNames = Tell(p);
    p->blockId = recordId;
    p->recordPos = kNoRecord;
    p->rowPos = afterNames;
    if (recordId == 0) return;
    const uint32_t record = FindBlockById(p, afterNames, recordId);
    // A record missing from the file is read as a record with no block.
    if (record == kNotFound) {
        p->blockId = 0;
    } else {
        p->rowPos = record;
        p->recordPos = record;
    }
    Seek(p, afterNames);
}

}  // namespace

void AnnounceFields(FilterProc *p) {
    p->charAttrs = 0;
    const uint32_t namesAt = Tell(p);  // where EnterTableFrame left the stream

    Seek(p, p->childListPos);
    p->blockId = GetWord(p);
    const uint16_t firstRecordId = GetWord(p);
    p->childListPos += 4;
    p->childIndex = static_cast<uint16_t>(p->childIndex + 2);

    uint32_t names = kNotFound;
    p->rowCount = 0;
    if (p->blockId != 0) {
        names = FindBlockById(p, p->framePos, p->blockId);
        if (names == kNotFound) {
            // The names record is not in the file: no names, no records.
            DepthEntry(p).childCount = 0;
        } else {
            Seek(p, names + kOffCellCount);
            p->rowCount = static_cast<int16_t>(GetWord(p));
            LoadCellIds(p, 0, names);
            p->rowStart = names;
        }
    }
    Seek(p, namesAt);
    DescribeFields(p, names);
    LocateFirstRecord(p, firstRecordId);
}

void AnnounceTable(FilterProc *p) {
    if (p->isDatabase != 0) {
        OutSectionType(p, kSectionDatabase);
        OutFieldsBegin(p);
        AnnounceFields(p);
        OutFieldsEnd(p);
    } else {
        AnnounceColumns(p);
    }
}

}  // namespace fw3
