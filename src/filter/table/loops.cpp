// The readers of table frames: the spreadsheet loop, which reads cells in
// the host's column range until the host asks it to stop, and the database
// loop, which reads every remaining record one by one.
#include <cstdint>

#include "instance/output.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "document/path.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

// The table has been read: the walk goes on from rowStart, right after the
// last block read. A row looked up from the table block on can be the table
// block itself (a row id that is the table's own); the walk then goes on
// from the table block's end, never from the table, which it would take up
// again without end.
void FinishTable(FilterProc *p) {
    const uint32_t tableEnd = LevelEntry(p).end;
    const bool beforeItsEnd = static_cast<int32_t>(p->rowStart) < static_cast<int32_t>(tableEnd);
    Seek(p, beforeItsEnd ? tableEnd : p->rowStart);
    if (p->level == 0) p->frameKind = kNoFrame;
}

// Takes the next id of the row list into blockId and finds its block from
// rowPos on. A row id of 0, or a row missing from the file, leaves rowPos
// as it is and the row with no block. The stream is left at rowPos. False,
// with nothing taken, when the list runs past the end of the file: it ends
// there.
bool TakeNextRow(FilterProc *p) {
    Seek(p, p->childListPos);
    if (!ReadListId(p, &p->blockId)) {
        p->childIndex = LevelEntry(p).childCount;
        Seek(p, p->rowPos);
        return false;
    }
    p->childListPos += 2;
    ++p->childIndex;
    if (p->blockId != 0) {
        const uint32_t row = FindBlockById(p, p->rowPos, p->blockId);
        if (row == kNotFound) {
            p->blockId = 0;
        } else {
            p->rowPos = row;
        }
    }
    Seek(p, p->rowPos);
    return true;
}

}  // namespace

ReadResult ReadSpreadsheet(FilterProc *p) {
    const FrameLevel &table = LevelEntry(p);
    // No columns, or the row the section start located lies past the end of
    // the row list (an empty list): the table has no cells.
    if (p->columnCount <= 0 || p->childIndex > table.childCount) {
        FinishTable(p);
        return ReadResult::kFinished;
    }

    uint32_t range = kWidestColumnRange;
    OutQuery(p, kQueryColumnRange, &range);
    const int32_t lo = static_cast<int16_t>(range & 0xFFFFu);
    const int32_t hi = static_cast<int16_t>(range >> 16);

    ReadResult result = ReadResult::kStopped;
    uint16_t first = 1;
    int32_t done = 0;
    while (done == 0) {
        const bool emit = p->rowIndex >= lo && p->rowIndex <= hi;
        if (emit && first == 0 && p->blockId == 0 && p->rowIndex != 0 && p->rowIndex + 1 < p->columnCount &&
            p->rowIndex < hi) {
            // A cell of a row without a block, neither the row's first nor
            // its last: an empty cell and its break.
            CountCall(p->stream);
            ReadCellWithoutBlock(p);
            done = OutBreak(p, kBreakCell, 0);
            continue;
        }
        const ReadResult r = ReadCell(p, emit ? 1 : 0, first);
        first = 0;
        if (r == ReadResult::kExtendColumns) {
            OutBreak(p, kBreakSection, 0);
            return ReadResult::kExtendColumns;
        }
        if (p->rowIndex >= p->columnCount || p->rowIndex > hi) {
            p->rowIndex = 0;
            if (table.childCount > p->childIndex && TakeNextRow(p)) {
                if (emit) done = OutBreak(p, kBreakCell, 0);
            } else {
                // The last cell's break ends the table whatever the answer.
                if (emit) OutBreak(p, kBreakCell, 0);
                FinishTable(p);
                result = ReadResult::kFinished;
                done = 1;
            }
        } else if (emit) {
            done = OutBreak(p, kBreakCell, 0);
        }
    }
    return result;
}

ReadResult ReadTable(FilterProc *p) { return p->isDatabase != 0 ? ReadDatabase(p) : ReadSpreadsheet(p); }

ReadResult ReadDatabase(FilterProc *p) {
    const FrameLevel &table = LevelEntry(p);
    p->recordDone = 0;
    while (p->recordDone == 0) {
        // The record at recordPos is the childIndex-th id of the list (the
        // names record is the first). The end is decided before childIndex
        // moves on, so a list of 65535 ids ends as well as any other.
        if (p->childIndex > table.childCount) {
            p->recordDone = 1;
        } else {
            const bool last = p->childIndex == table.childCount;
            // As the host's call of a record from an output routine reads
            // it, inside this read: no restored state to take up.
            ReadRecord(p, p->recordPos);
            MarkCounts(p);
            if (last) p->recordDone = 1;
        }
    }
    FinishTable(p);
    return ReadResult::kFinished;
}

int32_t ReadRecord(FilterProc *p, uint32_t position) {
    if (p->inRead == 0) {
        // The host reads the record at `position` by itself.
        p->rowBase = 0;
        p->rowIndex = 0;
        p->rowStart = position;
        p->rowPos = position;
        p->frameKind = kKindTableFrame;
        p->isDatabase = 1;
        p->blockId = 0;
        if (position != kNoRecord) {
            Seek(p, position + kOffId);
            p->blockId = GetWord(p);
            Seek(p, position);
        }
    }

    // A database field always moves rowIndex on. Only a call made from an
    // output routine during a spreadsheet read can meet a row that asks for
    // more columns, which leaves rowIndex where it is: the record ends there.
    do {
        if (ReadCell(p, 1, 0) != ReadResult::kFinished) break;
    } while (p->rowIndex < p->columnCount);

    const FrameLevel &table = LevelEntry(p);
    if (p->inRead != 0 && table.childCount > p->childIndex) {
        if (TakeNextRow(p)) {
            p->recordPos = p->blockId != 0 ? p->rowPos : kNoRecord;
        } else {
            // The row list ends with the file: this was the last record.
            p->recordPos = kNoRecord;
            p->recordDone = 1;
        }
    } else {
        ++p->childIndex;
    }

    const int32_t answer = OutBreak(p, kBreakRecord, position);
    p->rowIndex = 0;
    return answer;
}

}  // namespace fw3
