/*
 * Collects cells into rows and prints them as aligned text, block by block. SetHeader and AddCell
 * raise the column widths as texts arrive, EndRow files the row and calls WriteBlock once a limit
 * is reached, and WriteBlock sends the header and the kept rows through WriteLine with the widths
 * known at that moment. Finish has to come last, as it writes the rows still waiting.
 */
#include "writers/layout/table_layout.h"

#include <string>
#include <utility>
#include <vector>

#include "fw3host/codepage.h"

namespace fw3::cli {

void TableLayout::Widen(size_t column, size_t length) {
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    if (widths_[column] < length) widths_[column] = length;
}

void TableLayout::SetHeader(std::vector<std::string> names) {
    header_.clear();
    for (auto &n : names) {
        size_t len = host::Utf8Length(n);
        // Comes before push_back, while header_.size() is still this name's own column index.
        Widen(header_.size(), len);
        header_.push_back({std::move(n), CellAlign::kLeft, len});
    }
}

void TableLayout::AddCell(std::string text, CellAlign align) {
    size_t len = host::Utf8Length(text);
    Widen(row_.size(), len);
    bytes_ += text.size() + sizeof(Cell);
    row_.push_back({std::move(text), align, len});
}

void TableLayout::EndRow() {
    rows_.push_back(std::move(row_));
    // A moved-from vector has no promised content, and AddCell takes the next column index from
    // row_.size().
    row_.clear();
    if (rows_.size() >= maxRows_ || bytes_ >= maxBytes_) WriteBlock();
}

void TableLayout::Finish() {
    if (!row_.empty()) EndRow();
    WriteBlock();
    if (!headerWritten_ && !header_.empty()) WriteBlock();
}

void TableLayout::WriteLine(const std::vector<Cell> &cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell &c = cells[i];
        size_t width = i < widths_.size() ? widths_[i] : c.length;
        size_t pad = width > c.length ? width - c.length : 0;
        // Centring leaves the odd space on the right: width 7 and length 4 give pad 3, 1 before
        // and 2 after.
        size_t before = c.align == CellAlign::kRight ? pad : c.align == CellAlign::kCenter ? pad / 2 : 0;
        if (i > 0) line += "  ";
        line.append(before, ' ');
        line += c.text;
        line.append(pad - before, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    out_.Write(line);
}

void TableLayout::WriteBlock() {
    // The header goes out once, with the first block, even when no rows were kept.
    if (!headerWritten_) {
        headerWritten_ = true;
        if (!header_.empty()) {
            WriteLine(header_);
            std::vector<Cell> rule;
            for (size_t i = 0; i < header_.size(); ++i) {
                size_t w = i < widths_.size() ? widths_[i] : header_[i].length;
                rule.push_back({std::string(w, '-'), CellAlign::kLeft, w});
            }
            WriteLine(rule);
        }
    }
    for (const auto &r : rows_) WriteLine(r);
    rows_.clear();
    bytes_ = 0;
}

}  // namespace fw3::cli
