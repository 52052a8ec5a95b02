// The row reader: one cell of a spreadsheet row, or one field of a database
// record, handed to the host. A row's cell ids are read through a window of
// 250 ids; its cell blocks follow it in column order, so each lookup walks
// forward from the block after the previous cell.
#include <cstdint>

#include "instance/output.h"
#include "document/blocks.h"
#include "document/reader.h"
#include "instance/reads.h"
#include "table/table.h"

namespace fw3 {
namespace {

bool IsTextCell(uint8_t kind) { return kind == kKindTextCell || kind == kKindTextCell8; }



// Steps 1 to 3 of ReadCell: the window of cell ids (re)loaded at the start
// of a stretch, or for a cell outside it, and the lookup start. False when
// the row at its first cell asks for more columns.
[[gnu::noinline]] bool LoadStretch(FilterProc *p, int32_t index, bool startOfStretch, uint32_t *lookup) {
    p->charAttrs = 0;
    *lookup = Tell(p);
    if (startOfStretch && p->blockId != 0) {
        Seek(p, p->rowPos + kOffCellCount);
        p->rowCount = static_cast<int16_t>(GetWord(p));
        Seek(p, *lookup);
        if (p->isDatabase == 0 && p->rowCount > p->columnCount) {
            // A row wider than the columns: the columns are announced again
            // with the extra ones, and this row is read again from its first
            // cell, so its id goes back to the row list.
            p->extraCount = static_cast<uint16_t>(p->rowCount - p->columnCount);
            p->pendingFlag = 1;
            DeclareColumns(p->stream, p->rowCount);
            p->childListPos -= 2;
            --p->childIndex;
            return false;
        }
    }
    const bool recordStart = index == 0 && p->isDatabase != 0 && p->inRead != 0;
    if (p->blockId != 0) {
        if (!InWindow(p, index)) p->rowBase = static_cast<int16_t>(index - index % kRowIdWindow);
        LoadCellIds(p, p->rowBase, p->rowPos);
        if (recordStart) p->recordPos = p->rowPos;
        p->rowStart = p->rowPos;
    } else {
        p->rowCount = static_cast<int16_t>(p->columnCount + p->extraCount);
        if (recordStart) p->recordPos = kNoRecord;
    }
    return true;
}

}  // namespace

void LoadCellIds(FilterProc *p, int16_t first, uint32_t rowBlock) {
    if (first < 0) return;
    StreamBuffer *const b = p->stream;
    const uint32_t resume = Tell(p);
    Seek(p, rowBlock + kOffCellIds + 2u * static_cast<uint32_t>(first));
    const int32_t wanted = p->rowCount - first < kRowIdWindow ? p->rowCount - first : kRowIdWindow;
    for (int32_t k = 0; k < wanted;) {
        // The ids that lie whole in the window are taken in place, as many
        // as the budget of the call (stream.h) has units for, one each.
        const WindowRun run = TakeRun(b, 2 * (wanted - k));
        const int32_t inPlace = TakeLookupBudget(b, run.size / 2);
        for (int32_t i = 0; i < inPlace; ++i)
            p->rowIds[k + i] = static_cast<uint16_t>(run.begin[2 * i] | run.begin[2 * i + 1] << 8);
        if (inPlace > 0) {
            CommitRun(b, run, run.begin + 2 * inPlace);
            k += inPlace;
            continue;
        }
        // One id the way of every read: across the window's end, or where
        // the budget or the file ends. The row's ids end with the file,
        // whatever its count says, and with the budget; the cells beyond
        // have no block.
        if (!LookupBudgetLeft(b) || !ReadListId(p, &p->rowIds[k])) {
            p->rowCount = static_cast<int16_t>(first + k);
            break;
        }
        ++k;
    }
    Seek(p, resume);
}

uint16_t DecodeCellText(FilterProc *p, uint32_t cellBlock, uint8_t kind) {
    Seek(p, cellBlock + kOffCellTextLength);
    const int16_t length = static_cast<int16_t>(GetWord(p));
    const uint16_t offset = GetWord(p);

    Seek(p, cellBlock + kOffCellFormat);
    uint8_t align = static_cast<uint8_t>(GetByte(p) & kCellAlignMask);
    // A text cell of kind 8 without alignment bits takes those of code 1,
    // until an attribute escape in its text clears them.
    if (align == 0 && kind == kKindTextCell8) align = kCellAlignBits1;

    // The text takes the call's lookup budget as a lookup does (stream.h),
    // a unit for each kTextBytesPerUnit bytes: a row list that names one row
    // over and over has its cells' texts read again for every name, and
    // beyond the budget a text ends, as at the end of the file.
    int32_t readable = length;
    if (length > 0) {
        const int32_t units =
            TakeLookupBudget(p->stream, (length + kTextBytesPerUnit - 1) / kTextBytesPerUnit);
        if (units * kTextBytesPerUnit < readable) readable = units * kTextBytesPerUnit;
    }
    Seek(p, cellBlock + offset);
    int stored = 0;
    for (int consumed = 0; consumed < readable;) {
        const uint16_t b = GetByte(p);
        if (b == kEndOfData) break;
        ++consumed;
        if (b != kByteEscape) {
            // Characters beyond the buffer are dropped; the escapes after
            // them still count.
            if (stored < kTextBufSize - 1) p->textBuf[stored++] = static_cast<char>(b);
            continue;
        }
        const uint16_t escape = GetByte(p);
        if (escape == kEndOfData) break;
        ++consumed;
        if ((escape & kCellSubCodeMask) != kEscapeAttributes) continue;
        const uint16_t attributes = GetByte(p);
        if (attributes == kEndOfData) break;
        SkipByte(p);
        consumed += 2;
        p->charAttrs = (escape & kEscapeAllOff) != 0 ? 0 : static_cast<uint8_t>(attributes & kAttributeMask);
        if (kind == kKindTextCell8 && align == kCellAlignBits1) align = 0;
    }
    p->textBuf[stored] = '\0';

    p->alignment = align == kCellAlignBits2 ? kAlignCode2 : align == kCellAlignBits1 ? kAlignCode1 : kAlignCode0;
    return static_cast<uint16_t>(stored);
}

namespace {

// Steps 7 and 8 of ReadCell: the cell block of id `cellId`, looked up from
// `lookup`, where the stream stands. Out of line, so that the cells
// without a block take the short way.
[[gnu::noinline]] ReadResult ReadCellBlock(FilterProc *p, uint32_t lookup, uint16_t cellId) {
    const uint32_t cell = FindBlockById(p, lookup, cellId);
    if (cell == kNotFound) {
        StandAt(p, lookup);
        EmitNoBlock(p);
        return ReadResult::kFinished;
    }
    Seek(p, cell);
    const BlockHeader header = ReadBlockHeader(p);
    const uint32_t next = BlockEnd(cell, header.length);
    if (IsTextCell(header.kind)) {
        const uint16_t length = DecodeCellText(p, cell, header.kind);
        if (p->isDatabase != 0) {
            OutFieldText(p, p->textBuf, length, 0);
        } else {
            const CellTextRecord record{sizeof(CellTextRecord), p->alignment, p->charAttrs};
            OutCellText(p, &record, length, p->textBuf, 0);
        }
    } else if (p->isDatabase != 0) {
        OutFieldEmpty(p, 0);
    } else {
        const CellTextRecord record{sizeof(CellTextRecord), 0, 0};
        OutCellText(p, &record, 0, nullptr, 0);
    }
    Seek(p, next);
    p->rowStart = next;
    ++p->rowIndex;
    return ReadResult::kFinished;
}

}  // namespace

ReadResult ReadCell(FilterProc *p, uint16_t emit, uint16_t first) {
    CountCall(p->stream);  // a cell visited, emitted or not
    const int32_t index = p->rowIndex;
    const bool startOfStretch = index == 0 || first != 0;
    uint32_t lookup = p->rowStart;
    if (p->isDatabase == 0 && emit == 0) {
        if (startOfStretch || !InWindow(p, index)) {
            if (!LoadStretch(p, index, startOfStretch, &lookup)) return ReadResult::kExtendColumns;
        }
        ++p->rowIndex;
        return ReadResult::kFinished;
    }
    if (!startOfStretch && p->blockId == 0) {
        ReadCellWithoutBlock(p);
        return ReadResult::kFinished;
    }
    if ((startOfStretch || !InWindow(p, index)) && !LoadStretch(p, index, startOfStretch, &lookup))
        return ReadResult::kExtendColumns;
    StandAt(p, lookup);
    // Only a row with a block has ids, in the window once it is loaded; an
    // id with bit 0 set names no block.
    if (p->blockId == 0 || p->rowCount <= index || !InWindow(p, index) ||
        (p->rowIds[index - p->rowBase] & kCellIdEmpty) != 0) {
        EmitNoBlock(p);
        return ReadResult::kFinished;
    }
    return ReadCellBlock(p, lookup, p->rowIds[index - p->rowBase]);
}

}  // namespace fw3
