// Aligned plain-text tables with bounded memory: rows are kept until a
// limit of rows or bytes is reached (or the table ends), then written with
// the column widths found so far. Widths only grow, so a long table written
// in several blocks stays aligned unless a later block holds a wider cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output.h"

namespace fw3::cli {

enum class CellAlign { kLeft, kRight, kCenter };

class TableLayout {
public:
    TableLayout(ByteSink &out, size_t maxRows, size_t maxBytes) : out_(out), maxRows_(maxRows), maxBytes_(maxBytes) {}

    void SetHeader(std::vector<std::string> names);  // UTF-8
    void AddCell(std::string text, CellAlign align);  // to the current row
    void EndRow();
    // Writes what is kept; the table's end.
    void Finish();
    size_t rowsKept() const { return rows_.size(); }

private:
    struct Cell {
        std::string text;
        CellAlign align;
        size_t length;  // characters
    };
    void Widen(size_t column, size_t length);
    void WriteBlock();
    void WriteLine(const std::vector<Cell> &cells);

    ByteSink &out_;
    size_t maxRows_, maxBytes_;
    std::vector<Cell> header_;
    bool headerWritten_ = false;
    std::vector<std::vector<Cell>> rows_;
    std::vector<Cell> row_;
    std::vector<size_t> widths_;
    size_t bytes_ = 0;
};

}  // namespace fw3::cli
