#include "fw3host/shown_content.h"

#include <cstdint>

#include "fw3host/errors.h"

namespace fw3::host {

void ShownContent::BeginSection(const SectionInfo &info) {
    section_ = info;
    shown_ = false;
    emptyCells_ = emptyRows_ = 0;
    rowShown_ = false;
    bool named = info.hasName && !info.name.empty();
    // A database's field names come from the document (the spreadsheet's
    // column letters do not).
    for (size_t i = 0; i < info.fields.size() && !named; ++i) named = !info.fields[i].name.empty();
    if (named) Show();
}

void ShownContent::ExtendColumns(const SectionInfo &info) {
    // The row that widens the table holds more cells than there were
    // columns: the table shows from here on, as it was up to here.
    Show();
    ReleaseRows();
    emptyCells_ = 0;
    rowShown_ = false;
    section_.columns = info.columns;
    inner_.ExtendColumns(section_);
}

void ShownContent::CellValue(const Cell &cell) {
    if (cell.kind == CellKind::kNoBlock) {
        ++emptyCells_;
        return;
    }
    Show();
    ReleaseRows();
    Cell empty;
    empty.row = cell.row;
    for (uint32_t column = cell.column - emptyCells_; column < cell.column; ++column) {
        empty.column = column;
        inner_.CellValue(empty);
    }
    emptyCells_ = 0;
    rowShown_ = true;
    inner_.CellValue(cell);
}

void ShownContent::EndRow(uint32_t row) {
    if (rowShown_) {
        inner_.EndRow(row);
    } else {
        if (emptyRows_ == 0) firstEmptyRow_ = row;
        ++emptyRows_;
    }
    emptyCells_ = 0;
    rowShown_ = false;
}

void ShownContent::ReleaseRows() {
    Cell empty;
    for (uint32_t i = 0; i < emptyRows_; ++i) {
        empty.row = firstEmptyRow_ + i;
        inner_.CellValue(empty);
        inner_.EndRow(empty.row);
    }
    emptyRows_ = 0;
}

void ShownContent::EndSection(const SectionInfo &) {
    // Rows and cells still held back were the table's last: left out.
    if (!shown_) return;
    shown_ = false;
    inner_.EndSection(section_);
}

void ShownContent::EndDocument() {
    if (shownCount_ == 0) throw Error(Error::Kind::kNoContent, "no Framework III content found");
    inner_.EndDocument();
}

void ShownContent::Show() {
    if (shown_) return;
    if (!documentBegun_) {
        documentBegun_ = true;
        inner_.BeginDocument(document_);
    }
    shown_ = true;
    section_.index = ++shownCount_;
    inner_.BeginSection(section_);
}

}  // namespace fw3::host
