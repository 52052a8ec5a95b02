// The documents the benchmarks read, made with the builder at run time:
// large word-processing documents with the escapes ordinary text carries,
// spreadsheets and databases of a given number of cells, and small mixed
// documents for batch conversion. Everything is deterministic.
#pragma once

#include <cstdint>
#include <string>

#include "builder/document.h"

namespace fw3::bench {

using build::Bytes;

// A document of word frames holding at least `textBytes` bytes of text in
// all: words (some with code page characters above 0x7F), line ends,
// paragraph-format escapes every few lines (alternating formats), attribute
// escapes on some words, tabs and special spaces. When `raw` is given it
// receives the characters alone, a line end as '\n': the bytes that any
// converter of the text has to translate.
Bytes TextDocument(uint64_t textBytes, std::string *raw = nullptr, uint32_t seed = 1);

// A spreadsheet document of about `cells` cells in rows of `rowWidth` cells
// (rows = cells / rowWidth rounded, at least one). Most cells hold short texts, some
// with an attribute escape; every 13th cell is empty (no block). Tables of
// more than 10 000 rows are split into several spreadsheet frames.
Bytes SpreadsheetDocument(uint32_t cells, uint32_t rowWidth);
// The same as a database: a names record and records of `rowWidth` fields.
Bytes DatabaseDocument(uint32_t cells, uint32_t rowWidth);

// A spreadsheet (or database) document of about `cells` empty cells in
// rows of `rowWidth`: rows with no block (`rowBlocks` false: the grid the
// table declares, nothing stored), or rows whose cell ids all mark empty
// cells. Split as above.
Bytes EmptyCellsDocument(uint32_t cells, uint32_t rowWidth, bool database, bool rowBlocks);

// The number of cells the documents above hold.
uint64_t TableCells(uint32_t cells, uint32_t rowWidth);

// A small document of a few kilobytes: a named word frame and a small
// spreadsheet, varied by `seed`.
Bytes SmallDocument(uint32_t seed);

// A size from the environment variable `name` (a plain number), or
// `fallback` when it is unset or not a number.
uint64_t EnvNumber(const char *name, uint64_t fallback);

}  // namespace fw3::bench
