// Table frames (spreadsheets and databases) and the section start of every
// frame kind.
#pragma once

#include <cstdint>

#include "boundary/filter_proc.h"

namespace fw3 {

// Called with the stream at offset 6 of a table frame at frameStack[level].
void EnterTableFrame(FilterProc *p);

// Section start helpers, inside VwStreamSection.
void MakeColumnName(char *name, int32_t number, FilterProc *p);
void AnnounceFields(FilterProc *p);

// Row reader. ReadCell returns 0, or 4 when the columns must be extended
// first.
uint16_t ReadCell(FilterProc *p, uint16_t emit, uint16_t first);
void LoadCellIds(FilterProc *p, int16_t first, uint32_t rowBlock);
uint16_t DecodeCellText(FilterProc *p, uint32_t cellBlock, uint8_t kind);

// Readers of table frames (reader contract: 0 = section finished).
uint16_t ReadSpreadsheet(FilterProc *p);
uint16_t ReadDatabase(FilterProc *p);

}  // namespace fw3
